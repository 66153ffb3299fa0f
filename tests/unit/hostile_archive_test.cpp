// Damaged and hostile archives: one valid image, one named patch per fault
// class, and the step and error each must end in. Opening, fetching every file
// and parsing every string table must finish quickly, stay in bounds, keep the
// heap in proportion to the file and end in a value or a DatError, never crash
// or hang; every way of reading (positioned reads, a mapping, memory) must
// end the same way.
#include <time.h>

#include <catch2/catch.hpp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table.hpp"
#include "support/fixture.hpp"
#include "support/heap_meter.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;

namespace {

// The heap a reader may use for an archive of `file_size` bytes: a small
// multiple of it (the index and the walk's record of visited nodes take a few
// bytes per byte of directory; a fetched file, its size), plus a fixed
// allowance for the bookkeeping of any archive.
constexpr std::int64_t heap_bound(std::uint64_t file_size) {
  return 4 * static_cast<std::int64_t>(file_size) + 64 * 1024;
}

// Where reading an archive stopped.
enum class Ends : std::uint8_t { Clean, Open, Fetch, Parse };

const char* to_string(Ends ends) {
  switch (ends) {
    case Ends::Clean:
      return "clean";
    case Ends::Open:
      return "open";
    case Ends::Fetch:
      return "fetch";
    case Ends::Parse:
      return "parse";
  }
  return "?";
}

struct Outcome {
  Ends ends = Ends::Clean;
  std::optional<DatError> error;
  std::int64_t peak_heap = -1;  // -1 when not measured
  double seconds = 0;           // CPU time, reported when a check fails; a hang
                                // is ended by the test timeout, not asserted here

  std::string describe() const {
    return std::string(to_string(ends)) + (error ? ": " + error->message() : "");
  }
};

// Opens the archive, its file at `path` or its `bytes` in memory, fetches
// every file and parses every string table, the way a reader of real archives
// does; stops at the first error.
Outcome read_everything(const std::filesystem::path& path, std::span<const std::uint8_t> image,
                        ReadMethod method) {
  auto db = method == ReadMethod::Memory ? DatDatabase::open_memory(image)
                                         : DatDatabase::open(path, {.read_method = method});
  if (!db) return {Ends::Open, std::move(db.error())};
  for (const auto& [id, entry] : db->files()) {
    auto bytes = db->get_file(id);
    if (!bytes) return {Ends::Fetch, std::move(bytes.error())};
    if (from_id_in_dat(id, db->dat_kind()) != DatFileType::StringTable) continue;
    ByteCursor cursor(*bytes);
    auto table = StringTable::read(cursor);
    if (!table) return {Ends::Parse, DatError(std::move(table.error()))};
  }
  return {};
}

// CPU time of the calling thread, which load on the machine does not inflate.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// read_everything with its peak heap and CPU time.
Outcome measure(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                ReadMethod method) {
  const bool metered = HeapMeter::available();
  const double began = thread_cpu_seconds();
  if (metered) HeapMeter::start();
  Outcome outcome = read_everything(path, bytes, method);
  if (metered) outcome.peak_heap = HeapMeter::stop().peak_bytes;
  outcome.seconds = thread_cpu_seconds() - began;
  return outcome;
}

// Every way of reading one image, `bytes` written to the file at `path`: the
// same end and message, and each within the heap bound.
Outcome read_every_way(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const Outcome positioned = measure(path, bytes, ReadMethod::PositionedReads);
  const Outcome mapped = measure(path, bytes, ReadMethod::MemoryMap);
  const Outcome memory = measure(path, bytes, ReadMethod::Memory);
  INFO("positioned reads: " << positioned.describe());
  INFO("memory map: " << mapped.describe());
  INFO("memory: " << memory.describe());
  CHECK(positioned.describe() == mapped.describe());
  CHECK(positioned.describe() == memory.describe());
  for (const Outcome* o : {&positioned, &mapped, &memory}) {
    INFO("peak heap " << o->peak_heap << " bytes for a file of " << bytes.size());
    CHECK(o->peak_heap <= heap_bound(bytes.size()));
  }
  return positioned;
}

// A valid archive to damage. The root (inner, one entry for file 1) has two
// leaf children; the right leaf also lists a string table (0x23000001) and a
// small plain file (4), each in one block of its own with room to replace
// the payload. File 1 takes three blocks.
struct BaseImage {
  static constexpr std::uint32_t kTableId = 0x23000001;
  static constexpr std::size_t kTableIndex = 1;  // in the right leaf
  static constexpr std::size_t kSmallIndex = 2;
  static constexpr std::size_t kPayloadRoom = 1000;

  ArchiveImage image{1024};
  std::uint32_t file = 0;
  std::uint32_t table = 0;
  std::uint32_t small = 0;
  std::uint32_t root = 0;
  std::uint32_t left = 0;
  std::uint32_t right = 0;

  BaseImage() {
    file = image.append_chain(std::vector<std::uint8_t>(3000, 0x5A));
    StringTableSpec table_spec;
    table_spec.id = kTableId;
    table_spec.entries.push_back({.key = 1, .strings = {u"Hello"}, .variables = {7}, .flag = 1});
    const auto table_bytes = encode_string_table(table_spec);
    table = image.append_chain(table_bytes);
    const std::vector<std::uint8_t> small_bytes = {'a', 'b', 'c'};
    small = image.append_chain(small_bytes);
    NodeSpec left_node, right_node, root_node;
    left_node.entries = {DatFileEntry{.id = 0, .offset = file, .size = 10}};
    right_node.entries = {
        DatFileEntry{.id = 2, .offset = file, .size = 20},
        DatFileEntry{.id = kTableId, .offset = table, .size = size_of(table_bytes)},
        DatFileEntry{.id = 4, .offset = small, .size = size_of(small_bytes)}};
    left = image.append_node(left_node);
    right = image.append_node(right_node);
    root_node.entries = {DatFileEntry{.id = 1, .offset = file, .size = 3000}};
    root_node.branches = {left, right};
    root = image.append_node(root_node);
    image.header().root_offset = root;
  }

  // Replaces the stored bytes of the right leaf's entry `index`, whose chain
  // starts at `chain`, and its size.
  void set_payload(std::size_t index, std::uint32_t chain, std::span<const std::uint8_t> bytes) {
    REQUIRE(bytes.size() <= kPayloadRoom);
    image.patch_bytes(image.chain_byte(chain, 0), bytes);
    image.patch_node_entry(right, index, kEntrySizePos, size_of(bytes));
  }
  void set_table(std::span<const std::uint8_t> bytes) { set_payload(kTableIndex, table, bytes); }

  static std::uint32_t size_of(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes.size());
  }
};

// The start of a string table payload: id, language, bucket size index.
std::vector<std::uint8_t> table_head(std::initializer_list<std::uint8_t> rest) {
  std::vector<std::uint8_t> out = {0x01, 0x00, 0x00, 0x23, 0x01, 0x00, 0x00, 0x00, 0x00};
  out.reserve(out.size() + rest.size());  // spares g++ 12 -O3 a false -Warray-bounds
  out.insert(out.end(), rest);
  return out;
}

struct Row {
  const char* name;
  std::function<void(BaseImage&)> patch;
  Ends ends;
  DatErrorKind kind;  // unused when the row ends clean
};

}  // namespace

TEST_CASE("Hostile archives end in the error of their fault class", "[hostile]") {
  const auto row = GENERATE(values<Row>({
      {"file chain loops on itself",
       [](BaseImage& b) { b.image.patch_u32(b.image.link_offset(b.file, 1), b.file); }, Ends::Fetch,
       DatErrorKind::Corruption},
      {"file block links to itself",
       [](BaseImage& b) {
         const auto block = b.image.link_offset(b.file, 1);
         b.image.patch_u32(block, static_cast<std::uint32_t>(block));
       },
       Ends::Fetch, DatErrorKind::Corruption},
      {"61 entries start on a 5-byte block that links to itself",
       [](BaseImage& b) {
         // Each block gives one payload byte, so gathering an entry's
         // declared 2 MB would take a read per byte before a loop found only
         // at the end could be seen; the walk stops at the second block.
         ArchiveImage image(5);
         const std::uint32_t loop = image.append_raw(std::vector<std::uint8_t>(5, 0));
         image.patch_u32(loop, loop);
         NodeSpec leaf;
         for (std::uint32_t i = 0; i < 61; ++i)
           leaf.entries.push_back({.id = 0x06000000U + i, .offset = loop, .size = 2'000'000});
         image.header().root_offset = image.append_node(leaf);
         image.append_raw(std::vector<std::uint8_t>(2'000'000, 0));
         b.image = std::move(image);
       },
       Ends::Fetch, DatErrorKind::Corruption},
      {"directory child points back to the root",
       [](BaseImage& b) { b.image.patch_node_branch(b.root, 1, b.root); }, Ends::Open,
       DatErrorKind::Corruption},
      {"two slots share one subtree",
       [](BaseImage& b) { b.image.patch_node_branch(b.root, 1, b.left); }, Ends::Open,
       DatErrorKind::Corruption},
      {"a hundred thousand nested inner nodes",
       [](BaseImage& b) {
         // Nodes overlap, 12 bytes apart in one large block: node k's link and
         // entry count fall on zero bytes and its slot 0 names node k + 1.
         // Every node is an inner node with one child, so the walk descends
         // 100000 levels; an explicit stack takes that without recursion.
         constexpr std::uint32_t kNodes = 100000;
         constexpr std::uint32_t kStride = 12;
         b.image.header().block_size = 0x7FFFFFFF;  // every node is one block's payload
         std::vector<std::uint8_t> run(std::size_t{kNodes} * kStride + kNodeSize + 4, 0);
         const auto first = static_cast<std::uint32_t>(b.image.size());
         for (std::uint32_t k = 0; k + 1 < kNodes; ++k)
           put_u32(run, std::uint64_t{k} * kStride + 4, first + (k + 1) * kStride);
         b.image.append_raw(run);
         b.image.header().root_offset = first;
       },
       Ends::Clean, DatErrorKind::Other},
      {"entry size exceeds the file",
       [](BaseImage& b) { b.image.patch_node_entry(b.root, 0, kEntrySizePos, 0xFFFFFFF0); },
       Ends::Fetch, DatErrorKind::Corruption},
      {"link past the end of the file",
       [](BaseImage& b) { b.image.patch_u32(b.image.link_offset(b.file, 0), 0x00100000); },
       Ends::Fetch, DatErrorKind::Io},
      {"link at 0xFFFFFFFC",
       [](BaseImage& b) { b.image.patch_u32(b.image.link_offset(b.file, 0), 0xFFFFFFFC); },
       Ends::Fetch, DatErrorKind::Io},
      {"start offset at the end of the file",
       [](BaseImage& b) {
         b.image.patch_node_entry(b.root, 0, kEntryOffsetPos,
                                  static_cast<std::uint32_t>(b.image.size()));
       },
       Ends::Fetch, DatErrorKind::Io},
      {"start offset at 0xFFFFFFFC",
       [](BaseImage& b) { b.image.patch_node_entry(b.root, 0, kEntryOffsetPos, 0xFFFFFFFC); },
       Ends::Fetch, DatErrorKind::Io},
      {"root offset at the end of the file",
       [](BaseImage& b) {
         b.image.header().root_offset = static_cast<std::uint32_t>(b.image.size());
       },
       Ends::Open, DatErrorKind::Io},
      {"root offset at 0xFFFFFFFC", [](BaseImage& b) { b.image.header().root_offset = 0xFFFFFFFC; },
       Ends::Open, DatErrorKind::Io},
      {"block size 0", [](BaseImage& b) { b.image.header().block_size = 0; }, Ends::Open,
       DatErrorKind::Corruption},
      {"block size 4", [](BaseImage& b) { b.image.header().block_size = 4; }, Ends::Open,
       DatErrorKind::Corruption},
      // One payload byte per block: the root's first block gives one byte,
      // its last block (link 0) the other 1715 in one run, which the file
      // ends before.
      {"block size 5", [](BaseImage& b) { b.image.header().block_size = 5; }, Ends::Open,
       DatErrorKind::Io},
      {"entry_count 62", [](BaseImage& b) { b.image.patch_node_entry_count(b.left, 62); },
       Ends::Open, DatErrorKind::BinRead},
      {"entry_count 0xFFFFFFFF",
       [](BaseImage& b) { b.image.patch_node_entry_count(b.root, 0xFFFFFFFF); }, Ends::Open,
       DatErrorKind::BinRead},
      // 4 GiB declared, at most 17 bytes per 2 token bytes producible: one
      // literal, then 15 copies of 17 bytes. Expands to 256 bytes.
      {"compressed payload declares 4 GiB from a few bytes",
       [](BaseImage& b) {
         std::vector<std::uint8_t> payload = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
         for (int i = 0; i < 7; ++i)
           payload.insert(payload.end(), {0x01, 0x0F});
         payload.push_back(0xFF);
         for (int i = 0; i < 8; ++i)
           payload.insert(payload.end(), {0x01, 0x0F});
         b.set_payload(BaseImage::kSmallIndex, b.small, payload);
         b.image.patch_node_entry(b.right, BaseImage::kSmallIndex, kEntryBitFlagsPos, 1);
       },
       Ends::Clean, DatErrorKind::Other},
      {"string table claims 0x3FFFFFFF entries",
       [](BaseImage& b) {
         b.set_table(table_head({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 1, 0}));
       },
       Ends::Parse, DatErrorKind::BinRead},
      {"string table entry claims 0x3FFFFFFF strings",
       [](BaseImage& b) {
         b.set_table(
             table_head({0x01, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x3F, 0x01, 'A', 0}));
       },
       Ends::Parse, DatErrorKind::BinRead},
      {"string table string claims 0x3FFFFFFF code units",
       [](BaseImage& b) {
         b.set_table(table_head(
             {0x01, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'A', 0, 'B', 0}));
       },
       Ends::Parse, DatErrorKind::BinRead},
      {"string table entry claims 0x3FFFFFFF variables",
       [](BaseImage& b) {
         b.set_table(table_head(
             {0x01, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x3F, 7, 0, 0, 0}));
       },
       Ends::Parse, DatErrorKind::BinRead},
  }));
  INFO(row.name);
  BaseImage base;
  {
    const auto valid_bytes = base.image.bytes();
    TempFile valid(valid_bytes);
    REQUIRE(read_everything(valid.path(), valid_bytes, ReadMethod::PositionedReads).ends ==
            Ends::Clean);
  }
  row.patch(base);
  const auto bytes = base.image.bytes();
  TempFile file(bytes);
  const Outcome outcome = read_every_way(file.path(), bytes);
  INFO(outcome.describe() << " after " << outcome.seconds << " s of CPU time");
  CHECK(outcome.ends == row.ends);
  if (row.ends != Ends::Clean) CHECK(outcome.error->kind() == row.kind);
}

TEST_CASE("Messages of refused archives name the offset or value at fault", "[hostile]") {
  BaseImage base;
  base.image.patch_node_branch(base.root, 1, base.root);
  const auto cycle_bytes = base.image.bytes();
  TempFile cycle(cycle_bytes);
  const Outcome outcome = read_every_way(cycle.path(), cycle_bytes);
  REQUIRE(outcome.error.has_value());
  char expected[96];
  std::snprintf(expected, sizeof expected,
                "Corruption detected: directory node 0x%08X is reached more than once", base.root);
  CHECK(outcome.error->message() == expected);

  BaseImage small;
  small.image.header().block_size = 4;
  const auto tiny_bytes = small.image.bytes();
  TempFile tiny_blocks(tiny_bytes);
  CHECK(read_every_way(tiny_blocks.path(), tiny_bytes).error->message().find("block size 4") !=
        std::string::npos);
}

TEST_CASE("Every byte of header and root node flipped ends in the bytes or a DatError",
          "[hostile][sweep]") {
  // A small archive with a two-level tree, plain, compressed and string table
  // files, at a block size that makes the root node a chain of seven blocks.
  constexpr std::uint32_t kBlockSize = 256;
  ArchiveSpec spec;
  spec.block_size = kBlockSize;
  spec.max_entries_per_node = 2;
  for (std::uint32_t i = 0; i < 3; ++i) {
    StringTableSpec table;
    table.id = 0x23000000U + i;
    table.entries.push_back({.key = i, .strings = {u"Hi", u"there"}, .variables = {i}});
    spec.files.push_back({.id = table.id, .data = encode_string_table(table), .compress = i == 1});
    spec.files.push_back({.id = 0x06000000U + i,
                          .data = std::vector<std::uint8_t>(200 + 150 * i, 'x'),
                          .compress = i == 2});
  }
  const BuiltArchive built = build_archive(spec);
  const std::uint32_t root = built.root_offset;
  const std::uint64_t root_end = root + blocks_for(kNodeSize, kBlockSize) * kBlockSize;
  // The bytes of the root the walk reads: its blocks' links, the slots, the
  // count and the entries.
  const std::uint32_t entry_count =
      get_u32(built.bytes, chain_byte_offset(root, kNodeEntryCountPos, kBlockSize));
  std::vector<bool> walked(built.bytes.size(), false);
  for (std::size_t pos = 0; pos < node_entry_pos(entry_count); ++pos)
    walked[chain_byte_offset(root, pos, kBlockSize)] = true;
  for (std::uint64_t at = root; at < root_end; at += kBlockSize)
    std::fill_n(walked.begin() + static_cast<std::ptrdiff_t>(at), 4, true);

  // Every byte of the header and of the root's blocks inverted; those the
  // walk reads, and the header's, also with the low bit flipped (an offset
  // one off, a count one more or less); every 13th byte of the rest inverted.
  struct Flip {
    std::uint64_t at;
    std::uint8_t mask;
  };
  std::vector<Flip> flips;
  for (std::uint64_t at = 0; at < built.bytes.size(); ++at) {
    const bool header = at >= kHeaderMagicAt && at < kHeaderEnd;
    const bool in_root = at >= root && at < root_end;
    if (header || in_root || at % 13 == 0) flips.push_back({at, 0xFF});
    if (header || walked[at]) flips.push_back({at, 0x01});
  }

  TempFile file(built.bytes);
  std::vector<std::uint8_t> variant = built.bytes;
  std::size_t refused = 0;
  double slowest = 0;
  for (const Flip& flip : flips) {
    variant[flip.at] ^= flip.mask;
    write_file(file.path(), variant);
    INFO("byte " << flip.at << " xor 0x" << std::hex << int{flip.mask});
    const Outcome outcome = read_every_way(file.path(), variant);
    if (outcome.error) {
      ++refused;
      CHECK_FALSE(outcome.error->message().empty());
    }
    slowest = std::max(slowest, outcome.seconds);
    variant[flip.at] ^= flip.mask;
  }
  INFO(flips.size() << " variants, " << refused << " refused, slowest " << slowest << " s");
  CHECK(refused > 0);
}
