// ArchiveWriter into memory: archives read back through DatDatabase, their
// layout and directory shape, and the writer's lifecycle and limits.
#include "ostrel_dat/archive_writer.hpp"

#include <algorithm>
#include <catch2/catch.hpp>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/decompress.hpp"
#include "support/directory_shape.hpp"
#include "support/fixture.hpp"
#include "support/sample_archive.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A template with every field set, so that each one shows whether it was
// carried or written.
DatHeader header_template(std::uint32_t block_size) {
  // Every field gets a distinct non-zero value; the checks below show which fields the writer
  // keeps and which it writes itself.
  DatHeader h;
  h.magic = DatHeader::kMagic;
  h.block_size = block_size;
  h.file_size = 0xDEADBEEF;
  h.dataset = 3;
  h.subset = 7;
  h.free_head = 0x1111;
  h.free_tail = 0x2222;
  h.free_count = 5;
  h.root_offset = 0xBAD;
  h.new_lru = 0x30;
  h.old_lru = 0x31;
  h.use_lru = 1;
  h.master_map_id = 0x25000001;
  h.engine_version = 0x100;
  h.game_version = 0x200;
  for (std::uint8_t i = 0; i < 16; ++i)
    h.version_string[i] = static_cast<std::uint8_t>(0xA0 + i);
  h.version_minor = 9;
  return h;
}

// Deterministic bytes that vary with position and seed. For example, seed 1 gives 0 at index 0 and
// 16 at index 1, so misplaced or truncated data is caught.
Bytes pattern(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>((i * 31 + seed) >> 1);
  return out;
}

// A file of the set below: its id, content and how it was added.
struct Planned {
  std::uint32_t id;
  Bytes data;
  bool compress;
  bool stored;  // through add_stored (its bytes as given) rather than add
  // Only bits 16 and up are set from the index, which leaves bit 0 for add to decide.
  std::uint32_t flags;
};

// `count` files with sizes around the block's payload: empty, one byte short
// of a block, a block exactly, a byte more, several blocks.
std::vector<Planned> files_for(std::size_t count, std::uint32_t block_size) {
  // Each block gives 4 bytes to its link. With 1024-byte blocks the sizes are 0, 1, 1019, 1020,
  // 1021, 3067 and 37 bytes.
  const std::size_t payload = block_size - 4;
  const std::size_t sizes[] = {0, 1, payload - 1, payload, payload + 1, 3 * payload + 7, 37};
  std::vector<Planned> out;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Every eleventh file is 5000 bytes longer, and ids step by 7 from 0x06000000 so they ascend.
    // Where stored and compress are both set, as for i = 9, add_stored is used and compress plays
    // no part.
    const std::size_t size = sizes[i % std::size(sizes)] + (i % 11 == 10 ? 5000 : 0);
    out.push_back({.id = 0x06000000U + i * 7,
                   .data = pattern(size, i),
                   .compress = i % 3 == 0,
                   .stored = i % 4 == 1,
                   .flags = (i % 5) << 16});
  }
  return out;
}

Bytes write_files(const DatHeader& header, const std::vector<Planned>& files) {
  auto writer = ArchiveWriter::create_in_memory(header);
  REQUIRE(writer);
  for (const Planned& f : files) {
    const DatFileEntry meta{
        .bit_flags = f.flags, .id = f.id, .timestamp = f.id ^ 0xFF, .version = f.id & 0xF};
    // add is handed flags with bit 0 already set, so the later check that bit 0 follows `compress`
    // shows add overrides it.
    const auto added = f.stored ? writer->add_stored(meta, f.data)
                                : writer->add(f.id, f.data,
                                              {.compress = f.compress,
                                               .flags = f.flags | 1U,
                                               .timestamp = meta.timestamp,
                                               .version = meta.version});
    REQUIRE(added);
  }
  REQUIRE(writer->commit());
  // committed() must report true once commit succeeds, and take_bytes then yields the archive.
  REQUIRE(writer->committed());
  return writer->take_bytes();
}

}  // namespace

TEST_CASE("written archives read back file for file", "[archive_writer]") {
  const std::uint32_t block_size = GENERATE(1024U, 256U);
  // The counts sit around and well past a single node's 61 entries.
  const std::size_t count = GENERATE(0U, 1U, 61U, 62U, 1891U, 3000U);
  CAPTURE(block_size, count);
  const DatHeader header = header_template(block_size);
  const auto files = files_for(count, block_size);
  const Bytes bytes = write_files(header, files);

  auto db = DatDatabase::open_memory(std::span<const std::uint8_t>(bytes));
  REQUIRE(db);
  // The expected header is the template with only the length, the root offset and the free list
  // replaced, the free list emptied.
  DatHeader expected = header;
  expected.file_size = static_cast<std::uint32_t>(bytes.size());
  expected.root_offset = db->header().root_offset;
  expected.free_head = expected.free_tail = expected.free_count = 0;
  CHECK(db->header() == expected);
  // An archive with files has a non-zero root offset; an empty one has 0.
  CHECK((count == 0) == (db->header().root_offset == 0));
  REQUIRE(db->files().size() == count);

  std::vector<std::uint64_t> stored_sizes;
  for (const Planned& f : files) {
    INFO("file " << f.id);
    const DatFileEntry& e = db->files().at(f.id);
    // add_stored keeps the flags as given; add sets bit 0 by its choice.
    const std::uint32_t flags = f.stored ? f.flags : f.flags | (f.compress ? 1U : 0U);
    CHECK(e.bit_flags == flags);
    CHECK(e.timestamp == (f.id ^ 0xFF));
    CHECK(e.version == (f.id & 0xF));
    // Every file starts on a block boundary.
    CHECK(e.offset % block_size == 0);
    const auto stored = db->get_stored_file(e);
    REQUIRE(stored);
    // Files given to add_stored or added uncompressed are stored as their bytes; the others must
    // decompress to those bytes.
    if (f.stored || !f.compress) {
      CHECK(*stored == f.data);
    } else {
      CHECK(decompress_lrs(*stored) == f.data);
    }
    const auto content = db->get_file(e);
    REQUIRE(content);
    CHECK(*content == f.data);
    stored_sizes.push_back(stored->size());
  }
  // archive_size must predict the exact length from the stored sizes alone.
  CHECK(ArchiveWriter::archive_size(block_size, stored_sizes) == bytes.size());
}

TEST_CASE("blocks lie at multiples of the block size, chains run block after block",
          "[archive_writer]") {
  // Each first block is the smallest multiple of the block size at or past byte 400: 256 gives
  // 512, and 9 gives 405.
  const auto [block_size, first_block] = GENERATE(table<std::uint32_t, std::uint32_t>(
      {{1024, 1024}, {256, 512}, {8, 400}, {9, 405}, {3000, 3000}}));
  CAPTURE(block_size);
  const auto files = files_for(12, block_size);
  const Bytes bytes = write_files(header_template(block_size), files);
  auto db = DatDatabase::open_memory(std::span<const std::uint8_t>(bytes));
  REQUIRE(db);

  // Bytes before 320, and from 400 to the first block, must be zero; the range between is not
  // checked here.
  CHECK(std::all_of(bytes.begin(), bytes.begin() + 320, [](std::uint8_t b) { return b == 0; }));
  CHECK(std::all_of(bytes.begin() + 400, bytes.begin() + first_block,
                    [](std::uint8_t b) { return b == 0; }));
  // Everything from the first block on comes in whole blocks, so the length leaves the first
  // block's remainder.
  CHECK(bytes.size() % block_size == first_block % block_size);
  // Files in id order from the first block on, each chain's links pointing
  // at the next block and 0 on its last, an empty file in one block.
  std::uint64_t next = first_block;
  for (const Planned& f : files) {
    const DatFileEntry& e = db->files().at(f.id);
    INFO("file " << f.id << " of " << e.size << " bytes");
    CHECK(e.offset == next);
    // A chain has ceil(size / payload) blocks and at least one. With 256-byte blocks, 252 bytes
    // take 1 block and 253 take 2.
    const std::uint64_t blocks = e.size == 0 ? 1 : (e.size + block_size - 5) / (block_size - 4);
    for (std::uint64_t b = 0; b < blocks; ++b) {
      const std::uint64_t at = e.offset + b * block_size;
      // The first 4 bytes of each block point at the following block, which lies right after it;
      // the last block holds 0.
      CHECK(get_u32(bytes, at) == (b + 1 < blocks ? at + block_size : 0));
    }
    next += blocks * block_size;
  }
  // Then the directory, its root last.
  const std::uint64_t node_blocks = (1716 + block_size - 5) / (block_size - 4);
  CHECK(db->header().root_offset == bytes.size() - node_blocks * block_size);
  CHECK(db->header().root_offset >= next);
}

TEST_CASE("the directory is a B-tree of nodes holding 30 to 61 entries", "[archive_writer]") {
  // Around each count where a level fills: 61 keys in one node, 62^2 - 1 in
  // two levels, 62^3 - 1 in three.
  const std::size_t count =
      GENERATE(0U, 1U, 2U, 61U, 62U, 63U, 123U, 124U, 1891U, 3843U, 3844U, 5000U, 238327U, 238328U);
  CAPTURE(count);
  auto writer = ArchiveWriter::create_in_memory(header_template(64));
  REQUIRE(writer);
  for (std::uint32_t i = 0; i < count; ++i)
    REQUIRE(writer->add(i * 3 + 1, {}));
  REQUIRE(writer->commit());
  const Bytes bytes = writer->take_bytes();
  auto db = DatDatabase::open_memory(std::span<const std::uint8_t>(bytes));
  REQUIRE(db);
  REQUIRE(db->files().size() == count);

  const DirectoryShape shape = read_directory_shape(*db);
  // Each problem read_directory_shape finds fails on its own, so all of them are listed.
  for (const std::string& problem : shape.problems)
    FAIL_CHECK(problem);
  REQUIRE(shape.in_order.size() == count);
  for (std::uint32_t i = 0; i < count; ++i)
    REQUIRE(shape.in_order[i].id == i * 3 + 1);
  // As few levels as hold the keys.
  std::size_t height = 0;
  // Capacity runs 0, 61, 3843, 238327. So 61 keys give height 1, 62 to 3843 give 2, 3844 to 238327
  // give 3, and 238328 gives 4; no files give height 0.
  for (std::uint64_t capacity = 0; capacity < count; capacity = capacity * 62 + 61)
    ++height;
  CHECK(shape.height == height);
}

TEST_CASE("a whole archive copied through add_stored keeps every file", "[archive_writer]") {
  const SampleArchive sample = make_sample_archive(1);
  auto source = DatDatabase::open_memory(std::span<const std::uint8_t>(sample.archive.bytes));
  REQUIRE(source);
  std::vector<DatFileEntry> entries;
  for (const auto& [id, entry] : source->files())
    entries.push_back(entry);
  // Sorted by id, because the writer takes ids only in strictly ascending order.
  std::ranges::sort(entries, {}, &DatFileEntry::id);

  // The source header is handed over so that its carried fields pass into the copy.
  auto writer = ArchiveWriter::create_in_memory(source->header());
  REQUIRE(writer);
  for (const DatFileEntry& e : entries) {
    const auto stored = source->get_stored_file(e);
    REQUIRE(stored);
    REQUIRE(writer->add_stored(e, *stored));
  }
  REQUIRE(writer->commit());
  const Bytes bytes = writer->take_bytes();
  auto copy = DatDatabase::open_memory(std::span<const std::uint8_t>(bytes));
  REQUIRE(copy);
  REQUIRE(copy->files().size() == entries.size());
  for (const DatFileEntry& e : entries) {
    const DatFileEntry& c = copy->files().at(e.id);
    INFO("file " << e.id);
    // Offsets are left out, since the writer lays out its own.
    CHECK(std::tie(c.bit_flags, c.size, c.timestamp, c.version) ==
          std::tie(e.bit_flags, e.size, e.timestamp, e.version));
    const auto copied = copy->get_stored_file(c);
    REQUIRE(copied);
    CHECK(*copied == source->get_stored_file(e).value());
  }
  CHECK(read_directory_shape(*copy).problems.empty());
}

TEST_CASE("add sets bit 0 by its choice and keeps the other flags", "[archive_writer]") {
  auto writer = ArchiveWriter::create_in_memory(header_template(1024));
  REQUIRE(writer);
  const Bytes data = pattern(3000, 1);
  // File 1 asks for compression with bit 0 clear and is expected with it set. File 2 asks for none
  // with bit 0 set and is expected with it cleared.
  REQUIRE(writer->add(1, data,
                      {.compress = true, .level = CompressionLevel::Best, .flags = 0x00020000}));
  REQUIRE(writer->add(2, data, {.compress = false, .flags = 0x00020001}));
  // The offset and size of 99 given here are replaced by the writer's own values.
  REQUIRE(writer->add_stored({.bit_flags = 0x00030001, .id = 3, .offset = 99, .size = 99},
                             *compress_lrs(data)));
  REQUIRE(writer->commit());
  const auto& e = writer->entries();
  REQUIRE(e.size() == 3);
  CHECK(e[0].bit_flags == 0x00020001);
  // The stored size is that of compressing at the chosen Best level.
  CHECK(e[0].size == compress_lrs(data, CompressionLevel::Best)->size());
  CHECK(e[1].bit_flags == 0x00020000);
  CHECK(e[1].size == data.size());
  CHECK(e[2].bit_flags == 0x00030001);  // as given, offset and size the writer's
  CHECK(e[2].offset != 99);
  const Bytes bytes = writer->take_bytes();
  auto db = DatDatabase::open_memory(std::span<const std::uint8_t>(bytes));
  REQUIRE(db);
  // All three decode to `data`, so file 3's bit 0, set by the caller, marks its given bytes as
  // compressed.
  for (std::uint32_t id : {1U, 2U, 3U})
    CHECK(db->get_file(id) == data);
}

TEST_CASE("ids must ascend, and the first error is kept for every later call", "[archive_writer]") {
  struct Case {
    std::string name;
    std::uint32_t second;
    bool compress;
    DatErrorKind kind;
    std::string text;
  };
  // A repeat of the last id is DuplicateId whether or not it would be compressed; a lower id is
  // Other, with the text shown.
  const auto c = GENERATE(values<Case>({
      {"repeated", 0x0500000A, false, DatErrorKind::DuplicateId, ""},
      {"repeated, to be compressed", 0x0500000A, true, DatErrorKind::DuplicateId, ""},
      {"below", 0x05000003, false, DatErrorKind::Other,
       "file 0x05000003 added after 0x0500000A: files are added in strictly ascending id order"},
  }));
  CAPTURE(c.name);
  auto writer = ArchiveWriter::create_in_memory(header_template(1024));
  REQUIRE(writer);
  REQUIRE(writer->add(0x0500000A, pattern(10, 1)));
  const auto refused = writer->add(c.second, pattern(10, 2), {.compress = c.compress});
  REQUIRE_FALSE(refused);
  CHECK(refused.error().kind() == c.kind);
  // The duplicate error names the id already present.
  if (c.kind == DatErrorKind::DuplicateId) CHECK(refused.error().file_id() == 0x0500000A);
  if (!c.text.empty()) CHECK(refused.error().text() == c.text);
  // Even a call that would have been fine gets the same error.
  const auto later = writer->add(0x06000000, pattern(10, 3));
  REQUIRE_FALSE(later);
  CHECK(later.error().message() == refused.error().message());
  const auto commit = writer->commit();
  REQUIRE_FALSE(commit);
  CHECK(commit.error().message() == refused.error().message());
  REQUIRE(writer->error());
  CHECK(writer->error()->message() == refused.error().message());
  // A failed writer hands out no bytes.
  CHECK(writer->take_bytes().empty());
}

TEST_CASE("a writer refuses calls once committed or discarded", "[archive_writer]") {
  auto writer = ArchiveWriter::create_in_memory(header_template(1024));
  REQUIRE(writer);
  REQUIRE(writer->add(1, {}));
  const bool commit_first = GENERATE(true, false);
  if (commit_first) {
    REQUIRE(writer->commit());
  } else {
    writer->discard();
  }
  const std::string text =
      commit_first ? "archive writer: already committed" : "archive writer: discarded";
  CHECK(writer->add(2, {}).error().text() == text);
  CHECK(writer->commit().error().text() == text);
  CHECK_FALSE(writer->error());  // misuse after the end changes nothing
  // After a commit the archive's bytes remain to be taken; after a discard there are none.
  CHECK(writer->take_bytes().empty() != commit_first);
}

TEST_CASE("block sizes without room for a link and data are refused", "[archive_writer]") {
  // Each size up to 7 leaves under 4 bytes of data beside the link, and 8 is the smallest
  // accepted.
  const std::uint32_t block_size = GENERATE(0U, 1U, 4U, 5U, 7U);
  CAPTURE(block_size);
  const auto writer = ArchiveWriter::create_in_memory(header_template(block_size));
  REQUIRE_FALSE(writer);
  CHECK(writer.error().kind() == DatErrorKind::Other);
  CHECK(writer.error().text() == "block size " + std::to_string(block_size) +
                                     " is below 8: a block holds a 4-byte link and at least 4 "
                                     "bytes of data");
  // archive_size refuses the same sizes even when given no files.
  CHECK_FALSE(ArchiveWriter::archive_size(block_size, {}));
  CHECK(ArchiveWriter::create_in_memory(header_template(8)));
}

namespace {

// Keeps no bytes: only how far the archive reaches.
class ExtentSink final : public ArchiveSink {
 public:
  explicit ExtentSink(std::uint64_t& extent) : extent_(extent) {}
  std::expected<void, DatError> write_at(std::uint64_t offset,
                                         std::span<const std::uint8_t> bytes) override {
    extent_ = std::max(extent_, offset + bytes.size());
    return {};
  }
  std::expected<void, DatError> commit() override { return {}; }
  void discard() noexcept override {}

 private:
  std::uint64_t& extent_;
};

}  // namespace

TEST_CASE("a file that would carry the archive past 4 GiB is refused before it is written",
          "[archive_writer]") {
  // Blocks of 1 GiB: the header area takes one, each file one, the
  // directory one. A second file would end the archive at exactly 4 GiB.
  constexpr std::uint32_t kBlock = 0x40000000;
  const std::uint64_t sizes[] = {0, 0};
  // One file takes the header area, its own block and a directory block, 3 GiB in all. Two files
  // end at 4 GiB, one byte past the limit the error text gives.
  CHECK(ArchiveWriter::archive_size(kBlock, std::span(sizes, 1)) == 3ULL * kBlock);
  CHECK(ArchiveWriter::archive_size(kBlock, sizes) == 4ULL * kBlock);
  const std::uint64_t huge[] = {0x100000000ULL};
  // A single file of 4 GiB goes past the limit even with 1024-byte blocks.
  CHECK(*ArchiveWriter::archive_size(1024, huge) > ArchiveWriter::kMaxArchiveSize);

  std::uint64_t extent = 0;
  auto writer =
      ArchiveWriter::create(std::make_unique<ExtentSink>(extent), header_template(kBlock));
  REQUIRE(writer);
  REQUIRE(writer->add(1, {}));
  // After the first add, the sink reaches the end of that file's block at 2 GiB: the header area
  // plus one block.
  CHECK(extent == 2ULL * kBlock);
  const auto refused = writer->add(2, {});
  REQUIRE_FALSE(refused);
  CHECK(refused.error().text() ==
        "file 0x00000002 does not fit: the archive would have 4294967296 bytes, more than "
        "32-bit offsets reach (4294967295)");
  // The refused add wrote nothing, so the extent stays at 2 GiB.
  CHECK(extent == 2ULL * kBlock);
}

TEST_CASE("an archive without files has a header area and no directory", "[archive_writer]") {
  auto writer = ArchiveWriter::create_in_memory(header_template(1024));
  REQUIRE(writer);
  REQUIRE(writer->commit());
  CHECK(writer->header().root_offset == 0);
  // The archive is one 1024-byte block holding the header area and nothing else.
  CHECK(writer->size() == 1024);
  const Bytes bytes = writer->take_bytes();
  CHECK(bytes.size() == 1024);
  auto db = DatDatabase::open_memory(std::span<const std::uint8_t>(bytes));
  REQUIRE(db);
  CHECK(db->files().empty());
  CHECK(db->header().file_size == 1024);
}

TEST_CASE("a writer dropped or discarded keeps nothing", "[archive_writer]") {
  bool discarded = false;
  // A sink that fails the test if committed and sets the caller's flag when discarded.
  class Watch final : public ArchiveSink {
   public:
    explicit Watch(bool& flag) : flag_(flag) {}
    std::expected<void, DatError> write_at(std::uint64_t, std::span<const std::uint8_t>) override {
      return {};
    }
    std::expected<void, DatError> commit() override {
      FAIL("committed");
      return {};
    }
    void discard() noexcept override { flag_ = true; }

   private:
    bool& flag_;
  };
  {
    auto writer = ArchiveWriter::create(std::make_unique<Watch>(discarded), header_template(512));
    REQUIRE(writer);
    REQUIRE(writer->add(1, pattern(5000, 1)));
    // The sink moves with the writer. At the end of the scope, `moved` is destroyed without a
    // commit and discards it, which sets the flag checked after the block.
    ArchiveWriter moved = std::move(*writer);
    CHECK_FALSE(discarded);  // the moved-from writer leaves the sink alone
  }
  CHECK(discarded);
}
