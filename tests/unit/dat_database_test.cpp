// Opening archives: the header, the directory walk into the file index, block
// chains and fetching files, on archives written by the fixture library.
#include "ostrel_dat/dat_database.hpp"

#include <catch2/catch.hpp>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <list>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table.hpp"
#include "support/fixture.hpp"
#include "support/heap_meter.hpp"
#include "support/opened_archive.hpp"
#include "support/read_count.hpp"
#include "support/walk_all.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;

namespace {

// Byte i is (i * 31 + seed) shifted right by one and cut to 8 bits. For example, i = 1 with seed 3
// gives (31 + 3) >> 1 = 17. Different seeds give different files, so a fetch that returns another
// file's bytes does not pass by chance.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>((i * 31 + seed) >> 1);
  return out;
}

// Whatever an archive opened by open_bytes reads from: its file, or its
// bytes, which open_memory borrows.
struct Kept {
  // Each TempFile is held through a pointer and lives as long as the Kept, so the file an archive
  // was opened from stays on disk while the archive is in use.
  std::vector<std::unique_ptr<TempFile>> files;
  // A list never moves its elements when more are added, so each buffer an archive borrows stays
  // where open_memory saw it until the Kept goes away.
  std::list<std::vector<std::uint8_t>> buffers;
};

// The returned archive reads from something stored in `keep`, so `keep` must outlive it. The
// Memory method copies the bytes into a kept buffer. Every other method writes them to a temporary
// file and opens its path with that method.
std::expected<DatDatabase, DatError> open_bytes(std::span<const std::uint8_t> bytes, Kept& keep,
                                                ReadMethod method) {
  if (method == ReadMethod::Memory) {
    // The buffer is passed as an lvalue, so the archive borrows it rather than taking it over.
    // That is why it must live in `keep`.
    return DatDatabase::open_memory(keep.buffers.emplace_back(bytes.begin(), bytes.end()));
  }
  const auto& file = keep.files.emplace_back(std::make_unique<TempFile>(bytes));
  return DatDatabase::open(file->path(), {.read_method = method});
}

// `count` files of varied sizes, every third one compressed.
ArchiveSpec spec_of(std::size_t count, std::uint32_t block_size, std::size_t per_node) {
  // Ids step by 7 from 0x06000000, so they are distinct but not consecutive. Sizes are i * 97 %
  // 3000: file 0 is empty, file 1 has 97 bytes and file 31 has 3007 % 3000 = 7 bytes. This mixes
  // empty, one-block and many-block files.
  ArchiveSpec spec;
  spec.block_size = block_size;
  spec.max_entries_per_node = per_node;
  for (std::uint32_t i = 0; i < count; ++i) {
    FileSpec f;
    f.id = 0x06000000U + i * 7;
    f.data = pattern(i * 97 % 3000, i);
    // With i = 0 included, the empty first file is also marked compressed.
    f.compress = i % 3 == 0;
    f.timestamp = i;
    f.version = 2;
    spec.files.push_back(std::move(f));
  }
  return spec;
}

// What one fetch gives: the bytes and, for a string table, the parsed table.
struct Fetched {
  std::vector<std::uint8_t> bytes;
  std::optional<StringTable> table;
  // The stored bytes read from the chain's blocks, and the declared size.
  std::vector<std::uint8_t> stored;
  std::uint32_t declared = 0;
  friend bool operator==(const Fetched&, const Fetched&) = default;
};

}  // namespace

// Each row is built by the fixture and read back with every read method. The header and the whole
// index must equal what the builder wrote, and every file must fetch to its original bytes.
TEST_CASE("Archives of any block size and tree shape open and read back", "[database]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  // The rows cover an empty archive, the largest and smallest fan-out (61 and 1 entries per node),
  // a deep tree of 200 files, and block size 5, where each block carries one payload byte after
  // its 4-byte link.
  auto [block_size, per_node, count] = GENERATE(table<std::uint32_t, std::size_t, std::size_t>({
      {1024, 61, 0},
      {1024, 61, 40},
      {256, 3, 200},
      {5, 2, 30},
      {1024, 1, 64},
  }));
  const auto spec = spec_of(count, block_size, per_node);
  const auto built = build_archive(spec);
  Kept keep;
  auto db = open_bytes(built.bytes, keep, method);
  REQUIRE(db.has_value());
  CHECK(db->header() == built.header);
  CHECK(db->files() == built.entries);
  for (const auto& file : spec.files) {
    auto bytes = db->get_file(file.id);
    REQUIRE(bytes.has_value());
    CHECK(*bytes == file.data);
  }
}

// With the first magic in the table, only block size 1024 with dataset 1 gives Portal, and only
// 256 with dataset 2 gives Cell. Every other pair tried gives Local, and the two other magics
// tried give Unknown whatever the rest of the header says. Opening still succeeds for Unknown.
TEST_CASE("The archive kind follows magic, block size and dataset", "[database]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  auto [magic, block_size, dataset, kind] =
      GENERATE(table<std::uint32_t, std::uint32_t, std::uint32_t, DatKind>({
          {0x5442, 1024, 1, DatKind::Portal},
          {0x5442, 256, 2, DatKind::Cell},
          {0x5442, 1024, 2, DatKind::Local},
          {0x5442, 256, 1, DatKind::Local},
          {0x5442, 512, 7, DatKind::Local},
          {0x5442, 2048, 1, DatKind::Local},
          {0x15442, 1024, 1, DatKind::Unknown},
          {0, 256, 2, DatKind::Unknown},
      }));
  ArchiveSpec spec;
  spec.magic = magic;
  spec.block_size = block_size;
  spec.dataset = dataset;
  Kept keep;
  auto db = open_bytes(build_archive(spec).bytes, keep, method);
  REQUIRE(db.has_value());
  CHECK(db->dat_kind() == kind);
}

// Every prefix shorter than 400 bytes must fail. The reported position is where the unreadable
// field starts, not where the bytes ran out.
TEST_CASE("A header cut short names the first field that cannot be read", "[database]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  static constexpr const char* kFields[] = {
      "magic",     "block_size", "file_size",     "dataset",        "subset",
      "free_head", "free_tail",  "free_count",    "root_offset",    "new_lru",
      "old_lru",   "use_lru",    "master_map_id", "engine_version", "game_version"};
  const auto image = build_archive(ArchiveSpec{}).bytes;
  for (std::size_t length = 0; length < 400; ++length) {
    // The first field starts at byte 320, and the fifteen named fields take 4 bytes each, up to
    // byte 380. For example, length 327 gives leading (327 - 320) / 4 = 1, which is block_size at
    // 324. Any length below 320 fails at magic.
    const std::size_t leading = length < 320 ? 0 : (length - 320) / 4;
    std::string field = length < 380   ? kFields[leading]
                        : length < 396 ? "version_string"
                                       : "version_minor";
    // Where the field starts in the file.
    const std::uint64_t field_at = length < 380 ? 320 + 4 * leading : length < 396 ? 380 : 396;
    INFO("length " << length);
    Kept keep;
    auto db = open_bytes(std::span(image).first(length), keep, method);
    REQUIRE_FALSE(db.has_value());
    REQUIRE(db.error().kind() == DatErrorKind::BinRead);
    const BinReadError& cause = *db.error().bin_read_error();
    CHECK(cause.kind() == BinReadErrorKind::EndOfData);
    CHECK(cause.position() == field_at);
    CHECK(cause.contexts() ==
          std::vector<std::string>{"While parsing field '" + field + "' in DatHeader"});
  }
}

// A failed read of either record must put the cursor back where the record began, so a caller can
// report or retry from that point.
TEST_CASE("A header or entry record cut short leaves the cursor at the record's start",
          "[database]") {
  const auto header = encode_header(build_archive(ArchiveSpec{}).header);
  const auto entry = encode_entry(DatFileEntry{.bit_flags = 1, .id = 2, .offset = 3, .size = 4});
  // The record does not start at 0, so a cursor reset to 0 cannot pass for one restored to the
  // record's start.
  const std::vector<std::uint8_t> lead = {0xEE, 0xEE, 0xEE};  // the record starts at 3
  // `read` is any callable that takes the cursor and returns an expected. The same cut loop
  // therefore serves both record types.
  const auto check_cuts = [&](std::span<const std::uint8_t> record, auto read) {
    for (std::size_t length = 0; length < record.size(); ++length) {
      INFO("record cut to " << length << " bytes");
      std::vector<std::uint8_t> bytes = lead;
      bytes.insert(bytes.end(), record.begin(),
                   record.begin() + static_cast<std::ptrdiff_t>(length));
      ByteCursor cursor(bytes);
      cursor.set_position(lead.size());
      CHECK_FALSE(read(cursor).has_value());
      // This holds for every cut, including a length of 0 and a record one byte short.
      CHECK(cursor.position() == lead.size());
    }
  };
  check_cuts(header, [](ByteCursor& c) { return DatHeader::read(c); });
  check_cuts(entry, [](ByteCursor& c) { return DatFileEntry::read(c); });
}

// GENERATE_COPY is used because the table's messages are built from the local strings `missing`
// and `dir`.
TEST_CASE("Opening fails on a missing path, a directory, or a file that cannot be mapped",
          "[database]") {
  const std::string missing = "/nonexistent/dir/local_English.dat";
  // A directory opens as a file; its first read fails, or mapping it.
  const std::string dir = std::filesystem::temp_directory_path().string();
  // The messages differ by read method. Positioned reads open the directory and fail on the first
  // read, at the magic field, as a BinRead error. Mapping it fails with "No such device", and
  // reading it whole fails with "Is a directory", both as PathError at opening.
  const auto [path, method, message] = GENERATE_COPY(table<std::string, ReadMethod, std::string>({
      {missing, ReadMethod::PositionedReads,
       "Failed to open file at " + missing + ": No such file or directory"},
      {missing, ReadMethod::MemoryMap,
       "Failed to open file at " + missing + ": No such file or directory"},
      {missing, ReadMethod::Memory,
       "Failed to open file at " + missing + ": No such file or directory"},
      {dir, ReadMethod::PositionedReads,
       "Binary read error: While parsing field 'magic' in DatHeader: I/O error: Is a "
       "directory"},
      {dir, ReadMethod::MemoryMap, "Failed to open file at " + dir + ": No such device"},
      {dir, ReadMethod::Memory, "Failed to open file at " + dir + ": Is a directory"},
  }));
  INFO(path << " read by method " << static_cast<int>(method));
  auto db = DatDatabase::open(path, {.read_method = method});
  REQUIRE_FALSE(db.has_value());
  CHECK(db.error().message() == message);
  // The kind is chosen from the expected message: only the "Binary read error" row is BinRead.
  CHECK(db.error().kind() ==
        (message.starts_with("Binary") ? DatErrorKind::BinRead : DatErrorKind::PathError));
}

// One archive takes over a vector of bytes. The other reads its file whole with the Memory method.
// Both must report Memory and the full size, and serve every file.
TEST_CASE("Archives from memory: bytes owned by the archive, or a file read whole", "[database]") {
  const auto spec = spec_of(40, 256, 5);
  const auto built = build_archive(spec);
  auto owned = DatDatabase::open_memory(std::vector<std::uint8_t>(built.bytes));
  auto file = std::make_unique<TempFile>(built.bytes);
  auto whole = DatDatabase::open(file->path(), {.read_method = ReadMethod::Memory});
  // The TempFile is destroyed before any fetch, so every read below comes from bytes the archive
  // already holds.
  file.reset();  // the archive no longer needs it
  for (auto* db : {&owned, &whole}) {
    REQUIRE(db->has_value());
    CHECK((*db)->read_method() == ReadMethod::Memory);
    CHECK((*db)->file_size() == built.bytes.size());
    CHECK((*db)->files() == built.entries);
    for (const auto& f : spec.files)
      CHECK((*db)->get_file(f.id).value() == f.data);
  }
}

namespace {

// Whether this process holds `path` open or mapped.
bool holds_file(const std::filesystem::path& path) {
  // The path is made canonical first, because the links under /proc/self/fd and the lines of
  // /proc/self/maps give resolved paths.
  const auto target = std::filesystem::canonical(path);
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The error code is ignored: a descriptor that cannot be read as a link, or has closed since
    // it was listed, yields an empty path and simply does not match.
    if (std::filesystem::read_symlink(fd.path(), ec) == target) return true;
  }
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // The character before the path must be a space. Otherwise a mapped file whose name merely
    // ends with the target's text, such as /tmp/xa.dat against a.dat, would count as held.
    if (line.ends_with(target.string()) && line.size() > target.string().size() &&
        line[line.size() - target.string().size() - 1] == ' ')
      return true;
  }
  return false;
}

}  // namespace

// The archive is tested under move assignment and then move construction. After both, only the
// second archive's files must be served, through whatever the second archive read from.
TEST_CASE("An open archive moves with everything it reads from", "[database]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  const auto first_spec = spec_of(3, 1024, 61);
  const auto second_spec = spec_of(20, 256, 4);
  Kept keep;
  auto first = open_bytes(build_archive(first_spec).bytes, keep, method);
  auto second = open_bytes(build_archive(second_spec).bytes, keep, method);
  REQUIRE(first.has_value());
  REQUIRE(second.has_value());
  // A file's descriptor or mapping is let go when its archive is replaced.
  const bool from_file = method != ReadMethod::Memory && std::filesystem::exists("/proc/self/fd");
  // keep.files.front() is the first archive's file, since it was opened first.
  if (from_file) CHECK(holds_file(keep.files.front()->path()));
  *first = std::move(*second);
  if (from_file) CHECK_FALSE(holds_file(keep.files.front()->path()));
  DatDatabase moved(std::move(*first));
  CHECK(moved.read_method() == method);
  for (const auto& f : second_spec.files)
    CHECK(moved.get_file(f.id).value() == f.data);
}

TEST_CASE("Fetching into one buffer allocates nothing once the buffer has grown", "[database]") {
  if (!HeapMeter::available()) {
    WARN("this build has no allocator hooks to count with");
    return;
  }
  // Sixty files of up to 2900 bytes in 256-byte blocks, every third one compressed. The fetches
  // therefore cover single blocks, long chains and expansion.
  const auto method = GENERATE(from_range(kEveryReadMethod));
  // Plain and compressed files, in one block and in many.
  const auto spec = spec_of(60, 256, 61);
  Kept keep;
  auto db = open_bytes(build_archive(spec).bytes, keep, method);
  REQUIRE(db.has_value());
  // What each fetch gave, summed without allocating.
  const auto digest = [](std::span<const std::uint8_t> bytes) {
    // The digest mixes each byte into a 64-bit value by xor and multiply, seeded with the size. It
    // runs in place on `out`, so recording what each fetch gave needs no allocation while
    // allocations are being counted.
    std::uint64_t h = 1469598103934665603ULL ^ bytes.size();
    for (std::uint8_t b : bytes)
      h = (h ^ b) * 1099511628211ULL;
    return h;
  };
  std::vector<std::uint8_t> out;
  // This warm-up grows `out`, and whatever the archive reuses, to the largest file before counting
  // starts.
  for (const auto& f : spec.files)  // the buffers grow to the largest file
    REQUIRE(db->get_file_into(f.id, out));
  std::vector<std::uint64_t> digests(spec.files.size());
  std::size_t failures = 0;
  HeapMeter::start();
  // Failures are counted rather than asserted, so that no assertion runs while allocations are
  // being counted. Both the stored-bytes read and the expanding fetch reuse the same `out`.
  for (std::size_t i = 0; i < spec.files.size(); ++i) {
    const DatFileEntry& entry = db->files().at(spec.files[i].id);
    if (!db->read_file_data_into(entry.offset, entry.size, out)) ++failures;
    if (!db->get_file_into(entry.id, out)) ++failures;
    // `out` now holds get_file_into's result, so the digests are compared with the original data.
    // The read_file_data_into result is overwritten and serves only to be counted.
    digests[i] = digest(out);
  }
  const auto reading = HeapMeter::stop();
  CHECK(failures == 0);
  CHECK(reading.allocations == 0);
  for (std::size_t i = 0; i < spec.files.size(); ++i)
    CHECK(digests[i] == digest(spec.files[i].data));
}

// A root offset of 0 means no directory at all, so opening never touches the block size. A fetch
// of size 0 at offset 0 returns no bytes rather than an error.
TEST_CASE("A root offset of 0 gives an empty index without reading a block", "[database]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  ArchiveImage image;
  image.header().root_offset = 0;
  image.header().block_size = 0;  // would fail any block read
  Kept keep;
  auto db = open_bytes(image.bytes(), keep, method);
  REQUIRE(db.has_value());
  CHECK(db->files().empty());
  CHECK(db->read_file_data(0, 0).value().empty());
}

TEST_CASE("Block chains are gathered from their payloads in chain order", "[database][chain]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  // Hand-made blocks, block size 1024: a two-block chain A -> B, a chain whose
  // first link is 0 (everything in one run), and a block linking past the end.
  ArchiveImage image;
  const auto data = pattern(4000, 9);
  // With 1024-byte blocks and a 4-byte link, a 1500-byte chain has 1020 payload bytes in A and 480
  // in B.
  const std::uint32_t a = image.append_chain(std::span(data).first(1500));
  // Four zero bytes form a link of 0, and the 3000 bytes appended right after are read as one run.
  const std::uint32_t run = image.append_raw(std::vector<std::uint8_t>(4, 0));
  image.append_raw(std::span(data).first(3000));
  const std::uint32_t dangling = image.append_raw(std::vector<std::uint8_t>(1024, 0));
  // This link points far past the end of the file, so any read that needs a second block from here
  // fails.
  image.patch_u32(dangling, 0x7FFFFFF0);
  // Last in the file: a block whose link is read whole but whose payload the
  // file cuts short, reached from a full block.
  const std::uint32_t to_cut = image.append_raw(std::vector<std::uint8_t>(1024, 0));
  const std::uint32_t cut = image.append_raw(std::vector<std::uint8_t>(4 + 100, 0));
  // The two blocks link to each other. A read that completes within them never follows the second
  // link, so the loop is never reached.
  image.patch_u32(to_cut, cut);
  image.patch_u32(cut, to_cut);
  Kept keep;
  auto db = open_bytes(image.bytes(), keep, method);
  REQUIRE(db.has_value());
  auto sub = [&](std::size_t n) {
    return std::vector<std::uint8_t>(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  };

  CHECK(db->read_file_data(a, 1500).value() == sub(1500));
  CHECK(db->read_file_data(a, 1020).value() == sub(1020));  // B's link never read
  CHECK(db->read_file_data(run, 3000).value() == sub(3000));
  CHECK(db->read_file_data(0, 0).value().empty());

  // The completing block's link is not followed, whatever it says.
  image.patch_u32(image.link_offset(a, 1), 0xFFFFFFF0);
  // The archive is reopened because the first one holds its own copy or file of the old bytes.
  // Both stay alive in `keep`.
  auto patched = open_bytes(image.bytes(), keep, method);
  REQUIRE(patched.has_value());
  CHECK(patched->read_file_data(a, 1500).value() == sub(1500));
  // 2041 is one byte more than A and B can carry (2 × 1020 = 2040), so the patched link must be
  // followed to a place past the end.
  auto beyond = patched->read_file_data(a, 2041);  // now the patched link is followed
  REQUIRE_FALSE(beyond.has_value());
  CHECK(beyond.error().io_error() == IoErrc::UnexpectedEof);

  // 1500 bytes need more than the dangling block's 1020, so its link is followed past the end. The
  // failure is an Io error.
  auto past = patched->read_file_data(dangling, 1500);
  REQUIRE_FALSE(past.has_value());
  CHECK(past.error().kind() == DatErrorKind::Io);
  CHECK(past.error().message() == "IO error: unexpected end of file");

  // 1120 = 1020 from the full block + 100 from the cut block, which is exactly what the file
  // holds. One byte more runs off the end of the file.
  CHECK(patched->read_file_data(to_cut, 1120).value().size() == 1120);
  auto short_payload = patched->read_file_data(to_cut, 1121);
  REQUIRE_FALSE(short_payload.has_value());
  CHECK(short_payload.error().io_error() == IoErrc::UnexpectedEof);
}

namespace {

// Links for 200 blocks walked from the first to the last and then downwards,
// so that the walk notes each one as a block read after a backward link; the
// second links to `end`.
std::vector<int> downwards(int end) {
  // Block 0 links to 199, block 1 to `end`, and every other block k to k - 1. The walk is 0, 199,
  // 198, …, 2, 1, which is 200 blocks, and each one after 199 is reached by a backward link.
  std::vector<int> next{199, end};
  for (int k = 2; k < 200; ++k)
    next.push_back(k - 1);
  return next;
}

}  // namespace

TEST_CASE("Scattered chains read as chains in order, and a chain is stopped where it loops",
          "[database][chain]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  // Blocks of 60 payload bytes, laid out in order, then relinked. Each row
  // lists the block every block links to (-1: link 0), the blocks the item
  // needs, and the block the walk must find it comes back to, if any.
  constexpr std::uint32_t kBlockSize = 64;
  // `blocks` is how many blocks the item's size spans at 60 payload bytes each. `repeated` is the
  // block whose second visit ends the walk.
  struct Relink {
    const char* name;
    std::vector<int> next;
    std::size_t blocks;
    std::optional<std::size_t> repeated;
  };
  // Rows with link 0 (-1) on the block where the item ends are read completely. In the loop rows,
  // 0 → 1 → 0 closes on the third block. So an item of 2 blocks ends first, while an item of 3
  // blocks passes block 0 twice.
  const auto row = GENERATE(values<Relink>({
      {"in order", {1, 2, 3, 4, 5, 6, 7, 8, 9, -1}, 10, std::nullopt},
      {"backwards after the first", {9, -1, 1, 2, 3, 4, 5, 6, 7, 8}, 10, std::nullopt},
      {"runs out of order", {1, 2, 6, 4, 5, -1, 7, 8, 9, 3}, 10, std::nullopt},
      {"leapfrog", {2, 3, 4, 5, 6, 7, 8, 9, 1, -1}, 10, std::nullopt},
      {"a block linking to itself", {1, 2, 3, 4, 5, 5, 7, 8, 9, -1}, 10, 5},
      {"back into the run read so far", {1, 2, 3, 4, 5, 2, 7, 8, 9, -1}, 10, 2},
      {"back into an earlier run", {1, 2, 3, 8, 5, 6, 7, 8, 4, -1}, 10, 8},
      {"back to a block read after the first backward link",
       {1, 2, 9, 4, 5, 6, 7, 3, -1, 5},
       10,
       5},
      {"a loop the item ends before closing", {1, 0, 3, 4, 5, 6, 7, 8, 9, -1}, 2, std::nullopt},
      {"a loop that closes on the item's last block", {1, 0, 3, 4, 5, 6, 7, 8, 9, -1}, 3, 0},
      {"200 blocks downwards", downwards(-1), 200, std::nullopt},
      {"200 blocks downwards, then back to one of the first", downwards(190), 201, 190},
  }));
  const std::size_t block_count = row.next.size();
  INFO(row.name);
  ArchiveImage image(kBlockSize);
  const auto data = pattern(block_count * (kBlockSize - 4), 3);
  const std::uint32_t first = image.append_chain(data);
  const auto block_at = [&](std::size_t k) {
    return static_cast<std::uint32_t>(image.link_offset(first, k));
  };
  // The payloads in the order the new links visit them.
  std::vector<std::uint8_t> expected;
  std::size_t k = 0;
  // The payloads are collected by following the new links from block 0 for `blocks` steps. In loop
  // rows this repeats payloads, but those rows never compare these bytes.
  for (std::size_t n = 0; n < row.blocks; ++n, k = static_cast<std::size_t>(row.next[k])) {
    const auto payload = std::span(data).subspan(k * (kBlockSize - 4), kBlockSize - 4);
    expected.insert(expected.end(), payload.begin(), payload.end());
  }
  for (std::size_t b = 0; b < block_count; ++b) {
    const int next = row.next[b];
    // Link values are file offsets of blocks, and -1 stands for a link of 0.
    image.patch_u32(block_at(b), next < 0 ? 0 : block_at(static_cast<std::size_t>(next)));
  }
  Kept keep;
  auto db = open_bytes(image.bytes(), keep, method);
  REQUIRE(db.has_value());
  const auto size = static_cast<std::uint32_t>(expected.size());
  auto bytes = db->read_file_data(first, size);
  // The walk meets the blocks in the same order, up to the one met twice,
  // and stops with the same error.
  std::vector<ChainBlock> visits;
  std::vector<bool> met(block_count, false);
  // The expected walk stops after `blocks` blocks or just before a block already met. Each step
  // records the block's offset, its link, where its payload falls in the item, and the 60-byte
  // payload length.
  for (std::size_t b = 0; visits.size() < row.blocks && !met[b];
       b = static_cast<std::size_t>(row.next[b])) {
    met[b] = true;
    const int next = row.next[b];
    visits.push_back({block_at(b), next < 0 ? 0 : block_at(static_cast<std::size_t>(next)),
                      static_cast<std::uint32_t>(visits.size() * (kBlockSize - 4)),
                      kBlockSize - 4});
  }
  const WalkedChain walked = walk_all(*db, first, size);
  CHECK(walked.blocks == visits);
  // Without a repeat, gathering, walking and reading the walked blocks back must all give the same
  // bytes.
  if (!row.repeated) {
    CHECK(bytes.value() == expected);
    CHECK_FALSE(walked.error.has_value());
    std::vector<std::uint8_t> read(expected.size());
    CHECK(db->read_chain_range(walked.blocks, 0, read).value() == read.size());
    CHECK(read == expected);
    return;
  }
  REQUIRE_FALSE(bytes.has_value());
  // The formatted message takes 85 characters plus the terminating NUL, well within 96.
  char message[96];
  std::snprintf(message, sizeof message,
                "Corruption detected: block chain starting at 0x%08X passes block 0x%08X twice",
                first, block_at(*row.repeated));
  CHECK(bytes.error().message() == message);
  REQUIRE(walked.error.has_value());
  CHECK(walked.error->message() == message);
}

TEST_CASE("Positioned reads take a chain laid out in order a run at a time", "[database][chain]") {
  // An 8 MiB file in 1 KiB blocks, its blocks one after another, or in a
  // shuffled order where few links lead to the adjacent block. In order, the
  // reads must number at most a sixteenth of the blocks; shuffled, at most one
  // per block. Either way no read may bring in much more than its blocks.
  static constexpr std::uint32_t kBlockSize = 1024;
  static constexpr std::size_t kPayload = kBlockSize - 4;
  // 8 MiB at 1020 payload bytes a block gives kBlocks = 8225. The last block holds 128 bytes, so
  // in order at most 8225 / 16 = 514 reads are allowed. Either order may bring in at most 2 × 8225
  // × 1024 bytes.
  static constexpr std::size_t kSize = 8 << 20;
  static constexpr std::size_t kBlocks = (kSize + kPayload - 1) / kPayload;
  const auto [order, max_reads] = GENERATE(table<std::string, std::size_t>({
      {"in order", kBlocks / 16},
      {"shuffled", kBlocks},
  }));
  INFO(order);
  const auto data = pattern(kSize, 17);
  // Block k of the chain lies at slot place[k] of a run of kBlocks blocks.
  std::vector<std::size_t> place(kBlocks);
  std::iota(place.begin(), place.end(), 0);
  // A fixed seed gives the same shuffled layout on every run, so a failing count can be
  // reproduced.
  if (order == "shuffled") std::shuffle(place.begin(), place.end(), std::mt19937(11));
  ArchiveImage image(kBlockSize);
  const std::uint32_t first = image.append_raw(std::vector<std::uint8_t>(kBlocks * kBlockSize));
  const auto slot = [&](std::size_t k) {
    return static_cast<std::uint32_t>(first + place[k] * kBlockSize);
  };
  for (std::size_t k = 0; k < kBlocks; ++k) {
    // The last block links to 0, and the item's size ends inside it.
    image.patch_u32(slot(k), k + 1 < kBlocks ? slot(k + 1) : 0);
    const std::size_t from = k * kPayload;
    image.patch_bytes(slot(k) + 4, std::span(data).subspan(from, std::min(kPayload, kSize - from)));
  }
  Kept keep;
  auto db = open_bytes(image.bytes(), keep, ReadMethod::PositionedReads);
  REQUIRE(db.has_value());

  // Gathering the bytes, and walking the blocks without their payloads.
  std::expected<std::vector<std::uint8_t>, DatError> bytes;
  const auto gather =
      reads_of([&] { bytes = db->read_file_data(slot(0), static_cast<std::uint32_t>(kSize)); });
  std::expected<std::vector<ChainBlock>, DatError> blocks;
  const auto walk = reads_of([&] {
    blocks = db->chain_blocks({.offset = slot(0), .size = static_cast<std::uint32_t>(kSize)});
  });
  // reads_of gives no count where the system cannot report a process's reads, and the test then
  // stops with a warning instead of failing.
  if (!gather || !walk) {
    WARN("this system does not count a process's reads");
    return;
  }
  REQUIRE(bytes.has_value());
  CHECK((*bytes == data));  // compared whole, not printed
  REQUIRE(blocks.has_value());
  CHECK(blocks->size() == kBlocks);
  for (const auto& [what, count] : {std::pair{"gather", *gather}, std::pair{"walk", *walk}}) {
    INFO(what << ": " << count.calls << " reads of " << count.bytes << " bytes for " << kBlocks
              << " blocks");
    CHECK(count.calls <= max_reads);
    CHECK(count.bytes <= 2 * kBlocks * kBlockSize);
  }
}

// 2040 is exactly two payloads of 1020. The second block's link is set to a value the file cannot
// hold, and the read must still succeed, because the item is complete without that link.
TEST_CASE("Exactly two full blocks end without following the second link", "[database][chain]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  ArchiveImage image;
  const auto data = pattern(2040, 4);
  const std::uint32_t chain = image.append_chain(data);
  image.patch_u32(image.link_offset(chain, 1), 0xFFFFFFFC);
  Kept keep;
  auto db = open_bytes(image.bytes(), keep, method);
  REQUIRE(db.has_value());
  CHECK(db->read_file_data(chain, 2040).value() == data);
}

TEST_CASE("Compressed files expand alike whether their stored bytes lie in one run or a chain",
          "[database][chain]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  std::mt19937 rng(5);
  std::vector<std::uint8_t> noise(3000);
  for (auto& b : noise)
    b = static_cast<std::uint8_t>(rng());
  // The compressed form of 3000 random bytes is longer than one block, while 700 repeated bytes
  // compress into one block. This covers an expanded file read from a single block and from
  // several.
  const auto packed = compress_lzss(noise);  // longer than one block
  const auto small_text = std::vector<std::uint8_t>(700, 'x');
  const auto small = compress_lzss(small_text);  // fits one block

  ArchiveImage image;
  // This link of 0 makes the packed bytes that follow one contiguous run.
  const std::uint32_t run = image.append_raw(std::vector<std::uint8_t>(4, 0));  // link 0
  image.append_raw(packed);
  const std::uint32_t one_block = image.append_chain(small);
  const std::uint32_t chain = image.append_chain(packed);
  // bit_flags 1 marks each entry as compressed, so fetching expands the stored bytes.
  const auto entry = [](std::uint32_t id, std::uint32_t offset, std::size_t size) {
    return DatFileEntry{
        .bit_flags = 1, .id = id, .offset = offset, .size = static_cast<std::uint32_t>(size)};
  };
  NodeSpec root;
  root.entries = {entry(1, run, packed.size()), entry(2, one_block, small.size()),
                  entry(3, chain, packed.size()), entry(4, 0, packed.size())};
  const std::uint32_t node = image.append_node(root);
  image.header().root_offset = node;
  // File 4: a run with link 0 whose bytes the file ends before.
  const std::uint32_t cut = image.append_raw(std::vector<std::uint8_t>(4, 0));
  image.append_raw(std::span(packed).first(packed.size() / 2));
  // Index 3 is file 4. Its run is the last thing in the file and holds only half the packed bytes,
  // so fetching it ends in UnexpectedEof instead of expanding short input.
  image.patch_node_entry(node, 3, kEntryOffsetPos, cut);

  Kept keep;
  auto db = open_bytes(image.bytes(), keep, method);
  REQUIRE(db.has_value());
  CHECK(db->get_file(1).value() == noise);
  CHECK(db->get_file(2).value() == small_text);
  CHECK(db->get_file(3).value() == noise);
  auto past_end = db->get_file(4);
  REQUIRE_FALSE(past_end.has_value());
  CHECK(past_end.error().io_error() == IoErrc::UnexpectedEof);
}

TEST_CASE("Directory nodes: leaf and inner slots, entry counts, last entry wins",
          "[database][directory]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  auto entry = [](std::uint32_t id, std::uint32_t size) {
    DatFileEntry e;
    e.id = id;
    e.size = size;
    return e;
  };
  ArchiveImage image;
  NodeSpec child1, child2, unused;
  child1.entries = {entry(1, 11), entry(2, 12)};
  child2.entries = {entry(2, 22), entry(3, 23)};
  unused.entries = {entry(99, 1)};
  const std::uint32_t c1 = image.append_node(child1);
  const std::uint32_t c2 = image.append_node(child2);
  const std::uint32_t c3 = image.append_node(unused);

  // Two entries mean slots 0 to 2 are followed. Slot 1 is 0 and skipped, and slot 3 is never read.
  // Ids 1, 2, 3 and 5 remain.
  SECTION("inner node follows its first entry_count + 1 slots, skipping empty ones") {
    NodeSpec root;
    root.entries = {entry(1, 1), entry(5, 5)};
    root.branches = {c1, 0, c2, c3};  // slot 3 lies beyond entry_count + 1
    image.header().root_offset = image.append_node(root);
    Kept keep;
    auto db = open_bytes(image.bytes(), keep, method);
    REQUIRE(db.has_value());
    CHECK(db->files().size() == 4);
    CHECK(db->files().at(1).size == 11);  // the child's entry is read after the parent's
    CHECK(db->files().at(2).size == 22);  // the later slot wins
    CHECK(db->files().count(99) == 0);
  }
  // Slot 0 being 0 makes the node a leaf, so slot 1's child is ignored even though it is set.
  SECTION("a node whose slot 0 is empty is a leaf") {
    NodeSpec root;
    root.entries = {entry(7, 7)};
    root.branches = {0, c1};
    image.header().root_offset = image.append_node(root);
    Kept keep;
    auto db = open_bytes(image.bytes(), keep, method);
    REQUIRE(db.has_value());
    CHECK(db->files().size() == 1);
  }
  // 61 own entries, 100 to 160, plus ids 1, 2 and 3 from the two children give 64 files.
  SECTION("an inner node with 61 entries follows all 62 slots") {
    NodeSpec root;
    for (std::uint32_t i = 0; i < 61; ++i)
      root.entries.push_back(entry(100 + i, 0));
    root.branches[0] = c1;
    root.branches[61] = c2;
    image.header().root_offset = image.append_node(root);
    Kept keep;
    auto db = open_bytes(image.bytes(), keep, method);
    REQUIRE(db.has_value());
    CHECK(db->files().size() == 61 + 3);
    CHECK(db->files().count(3) == 1);  // only in the child of slot 61
  }
  SECTION("61 entries fit; a count of 62 or more fails at the 62nd entry's first field") {
    NodeSpec root;
    for (std::uint32_t i = 0; i < 61; ++i)
      root.entries.push_back(entry(100 + i, 0));
    const std::uint32_t node = image.append_node(root);
    image.header().root_offset = node;
    Kept keep;
    auto db = open_bytes(image.bytes(), keep, method);
    REQUIRE(db.has_value());
    CHECK(db->files().size() == 61);

    // The count of 62 and the largest count fail in the same place: the bytes after the 61st entry
    // are not read as a further entry.
    const std::uint32_t count = GENERATE(62U, 0xFFFFFFFFU);
    image.patch_node_entry_count(node, count);
    auto bad = open_bytes(image.bytes(), keep, method);
    REQUIRE_FALSE(bad.has_value());
    REQUIRE(bad.error().kind() == DatErrorKind::BinRead);
    CHECK(bad.error().bin_read_error()->contexts() ==
          std::vector<std::string>{"While parsing field 'bit_flags' in DatFileEntry"});
  }
}

TEST_CASE("get_file: compression flag, missing identifiers, repeated reads", "[database]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  ArchiveSpec spec;
  const auto text = std::vector<std::uint8_t>(700, 'x');
  // File 2 sets every flag bit and file 3 every bit but the lowest. Only the lowest bit decides
  // expansion, so both files fetch back as plain text.
  spec.files = {
      {.id = 1, .data = text, .compress = true},
      {.id = 2, .data = text, .compress = true, .extra_flags = 0xFFFFFFFE},
      {.id = 3, .data = text, .extra_flags = 0xFFFFFFFE},
      {.id = 4, .data = {}, .compress = false, .extra_flags = 1},  // empty, marked compressed
      {.id = 5, .data = {1, 2, 3}, .compress = false, .extra_flags = 1},
  };
  Kept keep;
  auto db = open_bytes(build_archive(spec).bytes, keep, method);
  REQUIRE(db.has_value());
  CHECK(db->files().at(2).bit_flags == 0xFFFFFFFF);
  CHECK(db->get_file(1).value() == text);
  CHECK(db->get_file(2).value() == text);
  CHECK(db->get_file(3).value() == text);
  CHECK(db->get_file(4).value().empty());
  CHECK(db->get_file(5).value() == std::vector<std::uint8_t>{1, 2, 3});  // too short to expand
  // The stored form is returned unexpanded, so its length is the entry's size rather than the 700
  // bytes of text.
  CHECK(db->get_stored_file(1).value().size() == db->files().at(1).size);

  for (auto missing : {db->get_file(0x2300000A), db->get_stored_file(0x2300000A)}) {
    REQUIRE_FALSE(missing.has_value());
    CHECK(missing.error().kind() == DatErrorKind::NotFound);
    // The missing identifier is printed as eight uppercase hex digits, in the same message for
    // either kind of fetch.
    CHECK(missing.error().message() == "File ID 2300000A not found in provider");
  }

  auto first = db->get_file(1).value();
  auto second = db->get_file(1).value();
  CHECK(first == second);
  // Two fetches of one file return separate buffers, so a caller may change one without touching
  // the other.
  CHECK(first.data() != second.data());
}

TEST_CASE("Many threads fetch from one archive with single-threaded results",
          "[database][threads]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  auto spec = spec_of(300, 256, 4);
  // String tables too, every other one compressed, so that the threads parse
  // what they fetch as a reader of real archives does.
  for (std::uint32_t i = 0; i < 60; ++i) {
    StringTableSpec table;
    table.id = 0x23000000U + i;
    for (std::uint32_t k = 0; k <= i % 5; ++k) {
      table.entries.push_back(
          {.key = k, .strings = {u"Text " + std::u16string(k + 1, u'\x263A')}, .variables = {i}});
    }
    FileSpec file;
    file.id = table.id;
    file.data = encode_string_table(table);
    file.compress = i % 2 == 0;
    spec.files.push_back(std::move(file));
  }
  Kept keep;
  auto db = open_bytes(build_archive(spec).bytes, keep, method);
  REQUIRE(db.has_value());

  auto fetch = [&](std::uint32_t id) -> std::optional<Fetched> {
    auto bytes = db->get_file(id);
    if (!bytes) return std::nullopt;
    const DatFileEntry& entry = db->files().at(id);
    auto blocks = db->chain_blocks(entry);
    auto declared = db->declared_size(entry);
    if (!blocks || !declared) return std::nullopt;
    std::vector<std::uint8_t> stored(entry.size);
    // This comparison holds only when the range read succeeded and filled the whole entry size.
    if (db->read_chain_range(*blocks, 0, stored) != stored.size()) return std::nullopt;
    Fetched out{std::move(*bytes), std::nullopt, std::move(stored), *declared};
    // A string table must parse and use every fetched byte. Otherwise the fetch counts as failed.
    if (from_id_in_dat(id, db->dat_kind()) == DatFileType::StringTable) {
      ByteCursor cursor(out.bytes);
      auto table = StringTable::read(cursor);
      if (!table || cursor.position() != out.bytes.size()) return std::nullopt;
      out.table = std::move(*table);
    }
    return out;
  };
  std::vector<Fetched> expected;
  std::size_t tables = 0;
  for (const auto& f : spec.files) {
    auto one = fetch(f.id);
    REQUIRE(one.has_value());
    if (one->table) ++tables;
    expected.push_back(std::move(*one));
  }
  // All 60 tables must be recognised as string tables from their ids and the archive's kind, or
  // the threads would compare bytes only.
  REQUIRE(tables == 60);

  constexpr int kThreads = 4;
  // Each thread counts into its own slot, so the counters are never written by two threads at
  // once.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < spec.files.size(); ++i) {
          // 7 and 300 share no factor, so each round visits every file once. Each thread starts at
          // a different place: thread 1 begins at file 13, then 20.
          const std::size_t k = (i * 7 + static_cast<std::size_t>(t) * 13) % spec.files.size();
          if (fetch(spec.files[k].id) != expected[k]) ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (auto& th : threads)
    th.join();
  CHECK(std::accumulate(mismatches.begin(), mismatches.end(), 0) == 0);
}
