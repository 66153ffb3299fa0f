// Opening archives: the header, the directory walk into the file index, block
// chains and fetching files, on archives written by the fixture library.
#include "ostrel_dat/dat_database.hpp"

#include <catch2/catch.hpp>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table.hpp"
#include "support/fixture.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;

namespace {

std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>((i * 31 + seed) >> 1);
  return out;
}

// Every test that opens an archive runs once per read method (GENERATE at the
// top of the test): both must give the same bytes and the same errors.
std::expected<DatDatabase, DatError> open_bytes(std::span<const std::uint8_t> bytes,
                                                std::unique_ptr<TempFile>& keep,
                                                ReadMethod method) {
  keep = std::make_unique<TempFile>(bytes);
  return DatDatabase::open(keep->path(), {.read_method = method});
}

// `count` files of varied sizes, every third one compressed.
ArchiveSpec spec_of(std::size_t count, std::uint32_t block_size, std::size_t per_node) {
  ArchiveSpec spec;
  spec.block_size = block_size;
  spec.max_entries_per_node = per_node;
  for (std::uint32_t i = 0; i < count; ++i) {
    FileSpec f;
    f.id = 0x06000000U + i * 7;
    f.data = pattern(i * 97 % 3000, i);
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
  friend bool operator==(const Fetched&, const Fetched&) = default;
};

}  // namespace

TEST_CASE("Archives of any block size and tree shape open and read back", "[database]") {
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
  auto [block_size, per_node, count] = GENERATE(table<std::uint32_t, std::size_t, std::size_t>({
      {1024, 61, 0},
      {1024, 61, 40},
      {256, 3, 200},
      {5, 2, 30},
      {1024, 1, 64},
  }));
  const auto spec = spec_of(count, block_size, per_node);
  const auto built = build_archive(spec);
  std::unique_ptr<TempFile> keep;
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

TEST_CASE("The archive kind follows magic, block size and dataset", "[database]") {
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
  auto [magic, block_size, dataset, kind] =
      GENERATE(table<std::uint32_t, std::uint32_t, std::uint32_t, DatKind>({
          {0x5442, 1024, 1, DatKind::Portal},
          {0x5442, 256, 2, DatKind::Cell},
          {0x5442, 1024, 2, DatKind::Local},
          {0x5442, 256, 1, DatKind::Local},
          {0x5442, 512, 7, DatKind::Local},
          {0x15442, 1024, 1, DatKind::Unknown},
          {0, 256, 2, DatKind::Unknown},
      }));
  ArchiveSpec spec;
  spec.magic = magic;
  spec.block_size = block_size;
  spec.dataset = dataset;
  std::unique_ptr<TempFile> keep;
  auto db = open_bytes(build_archive(spec).bytes, keep, method);
  REQUIRE(db.has_value());
  CHECK(db->dat_kind() == kind);
}

TEST_CASE("A header cut short names the first field that cannot be read", "[database]") {
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
  static constexpr const char* kFields[] = {
      "magic",     "block_size", "file_size",     "dataset",        "subset",
      "free_head", "free_tail",  "free_count",    "root_offset",    "new_lru",
      "old_lru",   "use_lru",    "master_map_id", "engine_version", "game_version"};
  const auto image = build_archive(ArchiveSpec{}).bytes;
  for (std::size_t length = 0; length < 400; ++length) {
    std::string field = length < 380   ? kFields[length < 320 ? 0 : (length - 320) / 4]
                        : length < 396 ? "version_string"
                                       : "version_minor";
    INFO("length " << length);
    std::unique_ptr<TempFile> keep;
    auto db = open_bytes(std::span(image).first(length), keep, method);
    REQUIRE_FALSE(db.has_value());
    REQUIRE(db.error().kind() == DatErrorKind::BinRead);
    const BinReadError& cause = *db.error().bin_read_error();
    CHECK(cause.kind() == BinReadErrorKind::EndOfData);
    CHECK(cause.contexts() ==
          std::vector<std::string>{"While parsing field '" + field + "' in DatHeader"});
  }
}

TEST_CASE("Opening a missing file is a PathError naming the path", "[database]") {
  auto db = DatDatabase::open("/nonexistent/dir/local_English.dat");
  REQUIRE_FALSE(db.has_value());
  CHECK(db.error().kind() == DatErrorKind::PathError);
  CHECK(db.error().message() ==
        "Failed to open file at /nonexistent/dir/local_English.dat: No such file or directory");
}

TEST_CASE("A root offset of 0 gives an empty index without reading a block", "[database]") {
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
  ArchiveImage image;
  image.header().root_offset = 0;
  image.header().block_size = 0;  // would fail any block read
  std::unique_ptr<TempFile> keep;
  auto db = open_bytes(image.bytes(), keep, method);
  REQUIRE(db.has_value());
  CHECK(db->files().empty());
  CHECK(db->read_file_data(0, 0).value().empty());
}

TEST_CASE("Block chains are gathered from their payloads in chain order", "[database][chain]") {
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
  // Hand-made blocks, block size 1024: a two-block chain A -> B, a chain whose
  // first link is 0 (everything in one run), and a block linking past the end.
  ArchiveImage image;
  const auto data = pattern(4000, 9);
  const std::uint32_t a = image.append_chain(std::span(data).first(1500));
  const std::uint32_t run = image.append_raw(std::vector<std::uint8_t>(4, 0));
  image.append_raw(std::span(data).first(3000));
  const std::uint32_t dangling = image.append_raw(std::vector<std::uint8_t>(1024, 0));
  image.patch_u32(dangling, 0x7FFFFFF0);
  std::unique_ptr<TempFile> keep;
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
  auto patched = open_bytes(image.bytes(), keep, method);
  REQUIRE(patched.has_value());
  CHECK(patched->read_file_data(a, 1500).value() == sub(1500));
  auto beyond = patched->read_file_data(a, 2041);  // now the patched link is followed
  REQUIRE_FALSE(beyond.has_value());
  CHECK(beyond.error().io_error() == IoErrc::UnexpectedEof);

  auto past = patched->read_file_data(dangling, 1500);
  REQUIRE_FALSE(past.has_value());
  CHECK(past.error().kind() == DatErrorKind::Io);
  CHECK(past.error().message() == "IO error: unexpected end of file");
}

TEST_CASE("Exactly two full blocks end without following the second link", "[database][chain]") {
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
  ArchiveImage image;
  const auto data = pattern(2040, 4);
  const std::uint32_t chain = image.append_chain(data);
  image.patch_u32(image.link_offset(chain, 1), 0xFFFFFFFC);
  std::unique_ptr<TempFile> keep;
  auto db = open_bytes(image.bytes(), keep, method);
  REQUIRE(db.has_value());
  CHECK(db->read_file_data(chain, 2040).value() == data);
}

TEST_CASE("Compressed files expand alike whether their stored bytes lie in one run or a chain",
          "[database][chain]") {
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
  std::mt19937 rng(5);
  std::vector<std::uint8_t> noise(3000);
  for (auto& b : noise)
    b = static_cast<std::uint8_t>(rng());
  const auto packed = compress_lzss(noise);  // longer than one block
  const auto small_text = std::vector<std::uint8_t>(700, 'x');
  const auto small = compress_lzss(small_text);  // fits one block

  ArchiveImage image;
  const std::uint32_t run = image.append_raw(std::vector<std::uint8_t>(4, 0));  // link 0
  image.append_raw(packed);
  const std::uint32_t one_block = image.append_chain(small);
  const std::uint32_t chain = image.append_chain(packed);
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
  image.patch_node_entry(node, 3, kEntryOffsetPos, cut);

  std::unique_ptr<TempFile> keep;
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
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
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

  SECTION("inner node follows its first entry_count + 1 slots, skipping empty ones") {
    NodeSpec root;
    root.entries = {entry(1, 1), entry(5, 5)};
    root.branches = {c1, 0, c2, c3};  // slot 3 lies beyond entry_count + 1
    image.header().root_offset = image.append_node(root);
    std::unique_ptr<TempFile> keep;
    auto db = open_bytes(image.bytes(), keep, method);
    REQUIRE(db.has_value());
    CHECK(db->files().size() == 4);
    CHECK(db->files().at(1).size == 11);  // the child's entry is read after the parent's
    CHECK(db->files().at(2).size == 22);  // the later slot wins
    CHECK(db->files().count(99) == 0);
  }
  SECTION("a node whose slot 0 is empty is a leaf") {
    NodeSpec root;
    root.entries = {entry(7, 7)};
    root.branches = {0, c1};
    image.header().root_offset = image.append_node(root);
    std::unique_ptr<TempFile> keep;
    auto db = open_bytes(image.bytes(), keep, method);
    REQUIRE(db.has_value());
    CHECK(db->files().size() == 1);
  }
  SECTION("61 entries fit; a count of 62 or more fails at the 62nd entry's first field") {
    NodeSpec root;
    for (std::uint32_t i = 0; i < 61; ++i)
      root.entries.push_back(entry(100 + i, 0));
    const std::uint32_t node = image.append_node(root);
    image.header().root_offset = node;
    std::unique_ptr<TempFile> keep;
    auto db = open_bytes(image.bytes(), keep, method);
    REQUIRE(db.has_value());
    CHECK(db->files().size() == 61);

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
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
  ArchiveSpec spec;
  const auto text = std::vector<std::uint8_t>(700, 'x');
  spec.files = {
      {.id = 1, .data = text, .compress = true},
      {.id = 2, .data = text, .compress = true, .extra_flags = 0xFFFFFFFE},
      {.id = 3, .data = text, .extra_flags = 0xFFFFFFFE},
      {.id = 4, .data = {}, .compress = false, .extra_flags = 1},  // empty, marked compressed
      {.id = 5, .data = {1, 2, 3}, .compress = false, .extra_flags = 1},
  };
  std::unique_ptr<TempFile> keep;
  auto db = open_bytes(build_archive(spec).bytes, keep, method);
  REQUIRE(db.has_value());
  CHECK(db->files().at(2).bit_flags == 0xFFFFFFFF);
  CHECK(db->get_file(1).value() == text);
  CHECK(db->get_file(2).value() == text);
  CHECK(db->get_file(3).value() == text);
  CHECK(db->get_file(4).value().empty());
  CHECK(db->get_file(5).value() == std::vector<std::uint8_t>{1, 2, 3});  // too short to expand
  CHECK(db->get_stored_file(1).value().size() == db->files().at(1).size);

  auto missing = db->get_file(0x2300000A);
  REQUIRE_FALSE(missing.has_value());
  CHECK(missing.error().kind() == DatErrorKind::NotFound);
  CHECK(missing.error().message() == "File ID 2300000A not found in provider");

  auto first = db->get_file(1).value();
  auto second = db->get_file(1).value();
  CHECK(first == second);
  CHECK(first.data() != second.data());
}

TEST_CASE("Many threads fetch from one archive with single-threaded results",
          "[database][threads]") {
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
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
  std::unique_ptr<TempFile> keep;
  auto db = open_bytes(build_archive(spec).bytes, keep, method);
  REQUIRE(db.has_value());

  auto fetch = [&](std::uint32_t id) -> std::optional<Fetched> {
    auto bytes = db->get_file(id);
    if (!bytes) return std::nullopt;
    Fetched out{std::move(*bytes), std::nullopt};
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
  REQUIRE(tables == 60);

  constexpr int kThreads = 4;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < spec.files.size(); ++i) {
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
