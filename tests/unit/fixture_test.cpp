// Tests of the archive writers themselves, checked against small local
// readers written here rather than against the library's readers.
#include "support/fixture.hpp"
#include "support/reference_expander.hpp"

#include <algorithm>
#include <catch2/catch.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "ostrel_dat/decompress.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace ostrel_dat::fixture;
using ostrel_dat::DatFileEntry;

// Little-endian, as the byte-by-byte check of the first encoded entry shows.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return get_u32(bytes, at);
}

// Gathers `size` bytes of a stored item by following its links, the way an
// archive reader does: a block with link 0 supplies all bytes still missing.
Bytes read_chain(std::span<const std::uint8_t> image, std::uint32_t block_size,
                 std::uint32_t offset, std::size_t size) {
  // `at` is an absolute image offset, and each block starts with a 4-byte link to the next block's
  // offset. With block size 1024 and size 1021, the first block gives 1020 bytes and the second
  // block, whose link is 0, gives the last byte.
  Bytes out;
  std::uint64_t at = offset;
  while (out.size() < size) {
    const std::uint32_t next = u32_at(image, at);
    // A block whose link is 0 may supply more than block_size - 4 bytes, so its read is bounded
    // only by the image.
    const std::size_t take =
        next == 0 ? size - out.size() : std::min<std::size_t>(size - out.size(), block_size - 4);
    // A link or size pointing past the image stops the test here instead of reading out of range.
    REQUIRE(at + 4 + take <= image.size());
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(at + 4),
               image.begin() + static_cast<std::ptrdiff_t>(at + 4 + take));
    at = next;
  }
  return out;
}

struct DecodedNode {
  std::vector<std::uint32_t> branches;
  std::vector<DatFileEntry> entries;
};

// Kept in step with the offsets checked below: branch slots of 4 bytes from 0, the entry count at
// 248, then 24-byte entries from 252. Each entry's six u32 fields fill DatFileEntry in declaration
// order.
DecodedNode decode_node(std::span<const std::uint8_t> node) {
  REQUIRE(node.size() == kNodeSize);
  DecodedNode out;
  for (std::size_t slot = 0; slot < kNodeBranches; ++slot) {
    out.branches.push_back(u32_at(node, 4 * slot));
  }
  const std::uint32_t count = u32_at(node, 248);
  // A count above the capacity would make the loop read entries past the end of the node.
  REQUIRE(count <= kNodeMaxEntries);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 252 + 24 * i;
    out.entries.push_back({u32_at(node, at), u32_at(node, at + 4), u32_at(node, at + 8),
                           u32_at(node, at + 12), u32_at(node, at + 16), u32_at(node, at + 20)});
  }
  return out;
}

// What an encoder wrote must satisfy the strict reading of the expansion.
Bytes strict_expand(std::span<const std::uint8_t> input) {
  auto expanded = ostrel_dat::fixture::reference_expand_strict(input);
  if (!expanded) FAIL("strict expansion: " << expanded.error());
  return std::move(*expanded);
}

// `alphabet` is the largest byte value, inclusive, so 3 gives bytes 0 to 3. The seed fixes the
// output, so equal arguments give equal bytes.
Bytes random_bytes(std::size_t n, std::uint32_t seed, std::uint8_t alphabet = 255) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, alphabet);
  Bytes out(n);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(byte(rng));
  return out;
}

Bytes text_bytes(std::size_t n) {
  static const std::string words[] = {"the ",   "archive ", "block ", "chain ", "node ",
                                      "entry ", "offset ",  "size ",  "\n",     "table "};
  // The fixed seed makes every call a prefix of the same word stream; the last word is cut off at
  // n.
  std::mt19937 rng(7);
  Bytes out;
  while (out.size() < n) {
    const std::string& w = words[rng() % std::size(words)];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(n);
  return out;
}

// Data whose repeats sit right at the distance limit and just beyond it.
Bytes far_repeats(std::size_t period) {
  // Four copies of one random unit, so each byte after the first unit recurs exactly `period`
  // bytes back.
  Bytes unit = random_bytes(period, 11);
  Bytes out;
  for (int i = 0; i < 4; ++i)
    out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

TEST_CASE("encode_node places branches, count and entries at their fixed positions") {
  NodeSpec spec;
  spec.branches[0] = 0x11223344;
  spec.branches[61] = 0xA0B0C0D0;
  spec.entries.push_back({0x80000001, 0x0E000002, 0x1000, 77, 0xDEADBEEF, 5});
  spec.entries.push_back({0, 0x0E000003, 0x2000, 0, 1, 2});

  const Bytes node = encode_node(spec);
  // 62 slots of 4 bytes, then the count, then 61 entries of 24 bytes: 248 + 4 + 1464 = 1716.
  REQUIRE(node.size() == 1716);
  CHECK(u32_at(node, 0) == 0x11223344);
  CHECK(u32_at(node, 244) == 0xA0B0C0D0);
  CHECK(u32_at(node, 248) == 2);
  // The first entry's six fields in the order they were written, each stored low byte first.
  CHECK(Bytes(node.begin() + 252, node.begin() + 276) ==
        Bytes{0x01, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x0E, 0x00, 0x10, 0x00, 0x00,
              77,   0x00, 0x00, 0x00, 0xEF, 0xBE, 0xAD, 0xDE, 0x05, 0x00, 0x00, 0x00});
  CHECK(u32_at(node, 276 + 4) == 0x0E000003);
  // Everything after the second entry, from 252 + 2 * 24 = 300 on, is zero.
  CHECK(std::all_of(node.begin() + 300, node.end(), [](std::uint8_t b) { return b == 0; }));

  // Only 61 entries fit in 1716 bytes, so index 60 is the last one written, while the count field
  // carries the overridden 62.
  SECTION("the stored count can be overridden and surplus entries are dropped") {
    spec.entries.assign(70, DatFileEntry{.id = 9});
    spec.entry_count = 62;
    const Bytes full = encode_node(spec);
    REQUIRE(full.size() == 1716);
    CHECK(u32_at(full, 248) == 62);
    CHECK(u32_at(full, 252 + 60 * 24 + 4) == 9);
  }
}

TEST_CASE("chains are consecutive blocks, link first, the last link 0") {
  const auto [block_size, size] = GENERATE(table<std::uint32_t, std::size_t>({
      {1024, 0},
      {1024, 1},
      {1024, 1020},
      {1024, 1021},
      {1024, 3000},
      {256, 1716},
      {16, 100},
      {7, 10},  // 7: 3-byte payloads, fields straddle blocks
  }));
  CAPTURE(block_size, size);
  // Each block's first 4 bytes are its link, which leaves block_size - 4 payload bytes; block size
  // 7 leaves 3.
  const std::uint32_t payload = block_size - 4;
  const Bytes data = random_bytes(size, 3);

  ArchiveImage image(block_size);
  const Bytes marker{0xAB};
  // One marker byte after the 400-byte start puts the chain at 401, so a chain need not start on a
  // block boundary.
  image.append_raw(marker);
  const std::uint32_t first = image.append_chain(data);
  const std::size_t blocks = blocks_for(size, block_size);
  CHECK(first == 401);
  // A chain has at least one block even for no data. 3000 bytes at block size 1024 need ceil(3000
  // / 1020) = 3 blocks.
  CHECK(blocks == std::max<std::size_t>(1, (size + payload - 1) / payload));
  CHECK(image.size() == first + blocks * block_size);

  const Bytes bytes = image.bytes();
  for (std::size_t b = 0; b < blocks; ++b) {
    // A link holds the absolute offset of the next block, which follows directly; the last link is
    // 0.
    const std::uint64_t expected = b + 1 == blocks ? 0 : first + (b + 1) * block_size;
    CHECK(u32_at(bytes, image.link_offset(first, b)) == expected);
  }
  for (std::size_t pos = 0; pos < size; ++pos) {
    REQUIRE(bytes[image.chain_byte(first, pos)] == data[pos]);
  }
  CHECK(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(image.chain_byte(first, size)),
                    bytes.end(), [](std::uint8_t b) { return b == 0; }));
  CHECK(read_chain(bytes, block_size, first, size) == data);

  // At size 8 or more, bytes 4 to 7 exist. With block size 7 they span two blocks, so the patch
  // has to follow links.
  if (size >= 8) {
    ArchiveImage patched = image;
    patched.patch_chain_u32(first, 4, 0x04030201);
    Bytes expected = data;
    std::copy_n(Bytes{1, 2, 3, 4}.begin(), 4, expected.begin() + 4);
    CHECK(read_chain(patched.bytes(), block_size, first, size) == expected);
  }
}

TEST_CASE("the header is written at 320 and file_size defaults to the image size") {
  ArchiveImage image(256);
  image.header().dataset = 2;
  image.header().root_offset = 0x1234;
  image.header().version_string[0] = 'v';
  image.header().version_minor = 0xCAFE;
  image.append_chain(Bytes(10, 1));

  Bytes bytes = image.bytes();
  // The first block starts at 400, so 400 + 256 = 656 is the default file_size checked below.
  REQUIRE(bytes.size() == 400 + 256);
  CHECK(Bytes(bytes.begin() + 320, bytes.begin() + 324) == Bytes{0x42, 0x54, 0x00, 0x00});
  CHECK(u32_at(bytes, 324) == 256);
  CHECK(u32_at(bytes, 328) == 656);
  CHECK(u32_at(bytes, 332) == 2);
  CHECK(u32_at(bytes, 352) == 0x1234);
  CHECK(bytes[380] == 'v');
  CHECK(u32_at(bytes, 396) == 0xCAFE);

  // A file_size set in the header takes the place of the computed one when the image is written.
  image.header().file_size = 5;
  CHECK(u32_at(image.bytes(), 328) == 5);
}

TEST_CASE("build_archive writes a B-tree holding every file once, ids in order") {
  const auto [count, max_entries, block_size] =
      GENERATE(table<std::size_t, std::size_t, std::uint32_t>({
          {0, 61, 1024},
          {1, 61, 1024},
          {61, 61, 1024},
          {62, 61, 1024},
          {2, 1, 1024},
          {30, 1, 256},
          {100, 3, 256},
          {1000, 4, 64},
          {5000, 61, 1024},
      }));
  CAPTURE(count, max_entries, block_size);

  ArchiveSpec spec;
  spec.block_size = block_size;
  spec.max_entries_per_node = max_entries;
  // Ids given out of order, with gaps; every seventh file compressed.
  for (std::size_t i = 0; i < count; ++i) {
    // 7919 shares no factor with any count in the table, so (i * 7919) % count visits each of
    // 0..count-1 once, and multiplying by 3 leaves gaps. With count 100, i = 1 gives 19 and id
    // 0x0E000039.
    const auto id = static_cast<std::uint32_t>(0x0E000000 + ((i * 7919) % count) * 3);
    // Files are 0 to 49 bytes of values 0 to 3. Files 0, 7, 14 and so on are compressed, and every
    // fifth file carries flag 0x100.
    spec.files.push_back({.id = id,
                          .data = random_bytes(i % 50, static_cast<std::uint32_t>(i), 3),
                          .compress = i % 7 == 0,
                          .extra_flags = i % 5 == 0 ? 0x100U : 0U});
  }
  const BuiltArchive built = build_archive(spec);
  const Bytes& bytes = built.bytes;
  CHECK(u32_at(bytes, 352) == built.root_offset);
  CHECK(u32_at(bytes, 328) == bytes.size());
  CHECK(built.entries.size() == count);

  std::vector<std::uint32_t> in_order;
  std::vector<std::uint32_t> pre_order;
  std::size_t height = 0;
  auto walk = [&](auto&& self, std::uint32_t offset, std::size_t depth) -> void {
    pre_order.push_back(offset);
    height = std::max(height, depth);
    const DecodedNode node = decode_node(read_chain(bytes, block_size, offset, kNodeSize));
    CHECK(node.entries.size() <= max_entries);
    // A leaf has branch 0 equal to zero. An inner node must have exactly entries + 1 nonzero
    // leading slots and only zeros after them.
    const bool inner = node.branches[0] != 0;
    const std::size_t children = inner ? node.entries.size() + 1 : 0;
    for (std::size_t slot = 0; slot < kNodeBranches; ++slot) {
      CHECK((node.branches[slot] != 0) == (slot < children));
    }
    // Child i is walked before entry i and the last child after the last entry, so in_order comes
    // out sorted only if the tree is a valid B-tree.
    for (std::size_t i = 0; i <= node.entries.size(); ++i) {
      if (inner) self(self, node.branches[i], depth + 1);
      if (i == node.entries.size()) break;
      const DatFileEntry& entry = node.entries[i];
      in_order.push_back(entry.id);
      REQUIRE(built.entries.count(entry.id) == 1);
      CHECK(built.entries.at(entry.id) == entry);
    }
  };
  walk(walk, built.root_offset, 1);

  // node_offsets must list the nodes in the order this walk visits them, each parent before its
  // children.
  CHECK(pre_order == built.node_offsets);
  CHECK(height == built.tree_height);
  CHECK(in_order.size() == count);
  CHECK(std::is_sorted(in_order.begin(), in_order.end()));
  CHECK(std::adjacent_find(in_order.begin(), in_order.end()) == in_order.end());

  for (const FileSpec& file : spec.files) {
    const DatFileEntry& entry = built.entries.at(file.id);
    // Bit 0 marks compression; the extra flags must come through unchanged.
    CHECK(entry.bit_flags == ((file.compress ? 1U : 0U) | file.extra_flags));
    const Bytes stored = read_chain(bytes, block_size, entry.offset, entry.size);
    // Compressed files must pass the strict reading, not just decompress.
    REQUIRE((file.compress ? strict_expand(stored) : stored) == file.data);
  }
}

TEST_CASE("build_archive is deterministic and refuses specs it cannot honour") {
  ArchiveSpec spec;
  for (std::uint32_t id : {5U, 1U, 9U, 3U}) {
    spec.files.push_back({.id = id, .data = text_bytes(id * 300), .compress = id > 4});
  }
  spec.max_entries_per_node = 2;
  // Two builds from one spec must match byte for byte.
  CHECK(build_archive(spec).bytes == build_archive(spec).bytes);

  ArchiveSpec bad = spec;
  // A second file with id 9 duplicates an existing id.
  bad.files.push_back({.id = 9, .data = {}});
  CHECK_THROWS_AS(build_archive(bad), std::invalid_argument);
  bad = spec;
  // A node holds at most 61 entries, and a limit of 0 would leave no room for any file.
  bad.max_entries_per_node = 62;
  CHECK_THROWS_AS(build_archive(bad), std::invalid_argument);
  bad.max_entries_per_node = 0;
  CHECK_THROWS_AS(build_archive(bad), std::invalid_argument);
}

TEST_CASE("compress_lzss output expands back to its input") {
  const auto [name, data] = GENERATE(table<std::string, Bytes>({
      {"empty", {}},
      {"one byte", {0x42}},
      {"two bytes", {7, 7}},
      {"run", Bytes(10000, 0x61)},
      {"short period",
       [] {
         Bytes out;
         for (int i = 0; i < 5000; ++i)
           out.push_back(static_cast<std::uint8_t>("abc"[i % 3]));
         return out;
       }()},
      {"random", random_bytes(20000, 1)},
      {"small alphabet", random_bytes(20000, 2, 3)},
      {"text", text_bytes(30000)},
      {"repeats at distance 4095", far_repeats(4095)},
      {"repeats at distance 4096", far_repeats(4096)},
  }));
  CAPTURE(name);
  const Bytes packed = compress_lzss(data);
  // The packed stream starts with the uncompressed size as a u32. The library's decompress_lrs
  // must agree with the strict reference.
  CHECK(u32_at(packed, 0) == data.size());
  CHECK(strict_expand(packed) == data);
  CHECK(ostrel_dat::decompress_lrs(packed) == data);
  // Only the two repetitive inputs are held to a ratio; the other inputs need only round-trip.
  if (name == "run" || name == "text") CHECK(packed.size() < data.size() / 2);
}

TEST_CASE("TempFile holds the bytes on disk until it is destroyed") {
  const Bytes data{1, 2, 3, 0, 255};
  std::filesystem::path dir;
  {
    TempFile file(data, "x.dat");
    dir = file.dir();
    CHECK(file.path() == dir / "x.dat");
    std::ifstream in(file.path(), std::ios::binary);
    CHECK(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == data);

    TempFile moved = std::move(file);
    CHECK(std::filesystem::exists(moved.path()));
  }
  // Leaving the scope removes the whole directory, not just the file in it.
  CHECK_FALSE(std::filesystem::exists(dir));
}

}  // namespace

// Each row is a short stream with one defect. A stream is a 4-byte little-endian size, then a flag
// byte whose bits, read from the high bit, mark each following token as a literal byte (0) or a
// two-byte copy (1).
TEST_CASE("the strict reference expansion objects to what no encoder writes") {
  using ostrel_dat::fixture::reference_expand_strict;
  // For example, in the literal case flag 0x00 covers eight literals, a to h. The next flag byte,
  // 0x00, calls for a ninth literal, and no byte remains.
  const auto [payload, objection] = GENERATE(table<Bytes, std::string>({
      {{0x03, 0x00, 0x01}, "no size header"},
      {{0x08, 0, 0, 0, 0x40, 'a', 0x00, 0x03, 'b'}, "distance 0"},
      {{0x06, 0, 0, 0, 0x20, 'a', 'b', 0x05, 0x02}, "distance before the start"},
      {{0x0A, 0, 0, 0, 0x40, 'x', 0x01, 0x0F}, "copy cut by the declared size"},
      {{0x04, 0, 0, 0, 0x40, 'a', 0x01}, "copy token cut short"},
      {{0x04, 0, 0, 0, 0x80, 0x01, 0x00}, "copy before any output"},
      {{0x09, 0, 0, 0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00},
       "literal token cut short"},
      {{0x08, 0, 0, 0, 0x00, 'a', 'b'}, "fewer bytes than declared"},
      {{0x01, 0, 0, 0, 0x00, 'a', 'b'}, "input left over"},
  }));
  const auto expanded = reference_expand_strict(payload);
  REQUIRE_FALSE(expanded);
  // The exact wording is compared, so changing an objection's text breaks this test.
  CHECK(expanded.error() == objection);
  // The same stream read as the format allows.
  CHECK(reference_expand_strict(Bytes{0x05, 0, 0, 0, 0x20, 'a', 'b', 0x02, 0x01}) ==
        Bytes{'a', 'b', 'a', 'b', 'a'});
}
