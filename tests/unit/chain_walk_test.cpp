// The public walk of a chain and reads of part of a stored item: the walk
// ends as fetching does on every damaged chain, and a range read gives the
// bytes of the fetch, reading only the runs of blocks that hold them.
#include <catch2/catch.hpp>
#include <cstdio>
#include <functional>
#include <list>

#include "ostrel_dat/dat_database.hpp"
#include "support/fixture.hpp"
#include "support/opened_archive.hpp"
#include "support/read_count.hpp"
#include "support/walk_all.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;

namespace {

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return out;
}

// A chain of three 1 KiB blocks at the end of an archive with no directory:
// 3000 bytes, the last block's payload padded to its end.
struct Chain {
  static constexpr std::uint32_t kSize = 3000;
  ArchiveImage image{1024};
  std::uint32_t first = image.append_chain(pattern(kSize));
  std::uint32_t offset = first;
  std::uint32_t size = kSize;
};

struct Damage {
  const char* name;
  std::function<void(Chain&)> patch;
  std::size_t blocks_before;  // blocks the walk gives before it fails
};

}  // namespace

TEST_CASE("The walk ends as fetching does on damaged chains", "[chain]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  const auto row = GENERATE(values<Damage>({
      {"a chain in order", [](Chain&) {}, 3},
      {"a chain that loops back to its first block",
       [](Chain& c) { c.image.patch_u32(c.image.link_offset(c.first, 1), c.first); }, 2},
      {"a block that links to itself",
       [](Chain& c) {
         const auto block = c.image.link_offset(c.first, 1);
         c.image.patch_u32(block, static_cast<std::uint32_t>(block));
       },
       2},
      {"a link past the end of the file",
       [](Chain& c) { c.image.patch_u32(c.image.link_offset(c.first, 0), 0x00100000); }, 1},
      {"a link at 0xFFFFFFFC",
       [](Chain& c) { c.image.patch_u32(c.image.link_offset(c.first, 0), 0xFFFFFFFC); }, 1},
      {"a start at the end of the file",
       [](Chain& c) { c.offset = static_cast<std::uint32_t>(c.image.size()); }, 0},
      {"a start at 0xFFFFFFFC", [](Chain& c) { c.offset = 0xFFFFFFFC; }, 0},
      {"a size beyond the archive", [](Chain& c) { c.size = 0xFFFFFFF0; }, 0},
      {"a last run the file ends before",
       [](Chain& c) { c.size = static_cast<std::uint32_t>(c.image.size() - c.first - 3 * 4 + 1); },
       2},
      {"a first link of 0 and one long run", [](Chain& c) { c.image.patch_u32(c.first, 0); }, 1},
      {"no bytes at all", [](Chain& c) { c.size = 0; }, 0},
      {"block size 0", [](Chain& c) { c.image.header().block_size = 0; }, 1},
      {"block size 4", [](Chain& c) { c.image.header().block_size = 4; }, 1},
      // One payload byte per block: the third block's link is 0, and the run
      // of every byte still missing from it passes the end of the file.
      {"block size 5", [](Chain& c) { c.image.header().block_size = 5; }, 2},
  }));
  INFO(row.name);
  Chain chain;
  row.patch(chain);
  const OpenedArchive opened(chain.image.bytes(), method);
  REQUIRE(opened.result().has_value());
  const DatDatabase& db = opened.db();

  auto bytes = db.read_file_data(chain.offset, chain.size);
  const WalkedChain walked = walk_all(db, chain.offset, chain.size);
  CHECK(walked.blocks.size() == row.blocks_before);
  if (bytes) {
    REQUIRE_FALSE(walked.error.has_value());
    std::vector<std::uint8_t> read(bytes->size());
    CHECK(db.read_chain_range(walked.blocks, 0, read).value() == read.size());
    CHECK(read == *bytes);
    auto kept = db.chain_blocks({.offset = chain.offset, .size = chain.size});
    CHECK(kept.value() == walked.blocks);
  } else {
    REQUIRE(walked.error.has_value());
    CHECK(walked.error->message() == bytes.error().message());
    auto kept = db.chain_blocks({.offset = chain.offset, .size = chain.size});
    REQUIRE_FALSE(kept.has_value());
    CHECK(kept.error().message() == bytes.error().message());
  }
}

TEST_CASE("A range read gives the slice of the stored bytes", "[chain]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  // Blocks of 64 bytes: a run of six, a jump over two unused blocks to a run
  // of five, the last of which links to 0 and gives 200 bytes in one run.
  static constexpr std::uint32_t kBlockSize = 64;
  static constexpr std::uint32_t kPayload = kBlockSize - 4;
  static constexpr std::size_t kSize = 11 * kPayload + 200;
  const auto data = pattern(kSize);
  ArchiveImage image(kBlockSize);
  const std::uint32_t first = image.append_raw(std::vector<std::uint8_t>(13 * kBlockSize + 200));
  const auto slot = [&](std::size_t k) {
    return static_cast<std::uint32_t>(first + (k < 6 ? k : k + 2) * kBlockSize);
  };
  for (std::size_t k = 0; k < 11; ++k) {
    image.patch_u32(slot(k), k < 10 ? slot(k + 1) : 0);
    const std::size_t from = k * kPayload;
    image.patch_bytes(slot(k) + 4,
                      std::span(data).subspan(from, k < 10 ? kPayload : 200 + kPayload));
  }
  const OpenedArchive opened(image.bytes(), method);
  REQUIRE(opened.result().has_value());
  const DatDatabase& db = opened.db();
  const auto blocks = db.chain_blocks({.offset = first, .size = kSize});
  REQUIRE(blocks.has_value());
  REQUIRE(blocks->size() == 11);

  const auto [pos, length, reads] = GENERATE(table<std::uint64_t, std::size_t, std::uint64_t>({
      {0, kSize, 2},                // everything: one read per run
      {10, 20, 1},                  // inside one block
      {50, 20, 1},                  // across a block's edge
      {5 * kPayload + 30, 60, 2},   // across the jump between runs
      {9 * kPayload + 10, 250, 1},  // into the last block's long run
      {kSize - 5, 5, 1},            // to the last byte
      {kSize - 5, 100, 1},          // past the end: cut there
      {kSize, 10, 0},               // at the end: nothing
      {kSize + 1000, 10, 0},        // beyond it
      {100, 0, 0},                  // nothing asked
  }));
  INFO("from " << pos << ", " << length << " bytes");
  std::vector<std::uint8_t> out(length, 0xEE);
  std::expected<std::size_t, DatError> got;
  const auto counted = reads_of([&] { got = db.read_chain_range(*blocks, pos, out); });
  const std::size_t expected = pos < kSize ? std::min<std::size_t>(length, kSize - pos) : 0;
  REQUIRE(got.value() == expected);
  CHECK(
      std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected),
                 data.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(pos, kSize))));
  if (method == ReadMethod::PositionedReads && counted) {
    CHECK(counted->calls == reads);
  } else if (method != ReadMethod::PositionedReads && counted) {
    CHECK(counted->calls == 0);
  }

  // A run of the blocks serves the positions it holds.
  const std::span<const ChainBlock> second_run = std::span(*blocks).subspan(6);
  if (pos >= second_run.front().item_offset && pos < kSize) {
    std::vector<std::uint8_t> again(length);
    CHECK(db.read_chain_range(second_run, pos, again).value() == expected);
    CHECK(std::equal(again.begin(), again.begin() + static_cast<std::ptrdiff_t>(expected),
                     out.begin()));
  }
}

TEST_CASE("A range read refuses blocks that are not a walk's", "[chain]") {
  ArchiveImage image(64);
  const std::uint32_t first = image.append_chain(pattern(300));
  const OpenedArchive opened(image.bytes(), ReadMethod::PositionedReads);
  REQUIRE(opened.result().has_value());
  const DatDatabase& db = opened.db();
  const auto blocks = db.chain_blocks({.offset = first, .size = 300}).value();
  std::vector<std::uint8_t> out(300);

  // A run that starts after the position asked for.
  auto late = db.read_chain_range(std::span(blocks).subspan(2), 10, out);
  REQUIRE_FALSE(late.has_value());
  CHECK(late.error().kind() == DatErrorKind::Other);
  // A gap in the item.
  std::vector<ChainBlock> gap = blocks;
  gap.erase(gap.begin() + 2);
  auto gapped = db.read_chain_range(gap, 0, out);
  REQUIRE_FALSE(gapped.has_value());
  CHECK(gapped.error().kind() == DatErrorKind::Other);
  // A block beyond the archive.
  std::vector<ChainBlock> moved = blocks;
  moved[1].offset = 0xFFFFFF00;
  auto beyond = db.read_chain_range(moved, 0, out);
  REQUIRE_FALSE(beyond.has_value());
  CHECK(beyond.error().io_error() == IoErrc::UnexpectedEof);
}

TEST_CASE("A walk keeps its own reads apart from fetches between its steps", "[chain]") {
  // A chain walked step by step, with a fetch of another chain between the
  // steps on the same thread: the walk still sees its own blocks.
  ArchiveImage image(64);
  const auto a_data = pattern(2000);
  const std::uint32_t a = image.append_chain(a_data);
  const std::uint32_t b = image.append_chain(pattern(3000));
  const OpenedArchive opened(image.bytes(), ReadMethod::PositionedReads);
  REQUIRE(opened.result().has_value());
  const DatDatabase& db = opened.db();
  const auto expected = db.chain_blocks({.offset = a, .size = 2000}).value();
  ChainWalk walk = db.walk_chain(a, 2000);
  std::vector<ChainBlock> blocks;
  for (;;) {
    REQUIRE(db.read_file_data(b, 3000).has_value());
    auto block = walk.next();
    REQUIRE(block.has_value());
    if (!*block) break;
    blocks.push_back(**block);
  }
  CHECK(blocks == expected);
}

TEST_CASE("The walk and the gather agree on every flipped link and block size", "[chain][sweep]") {
  // Small files in blocks of 64 bytes, laid out in order by the builder, so
  // that every link's place is known.
  constexpr std::uint32_t kBlockSize = 64;
  ArchiveSpec spec;
  spec.block_size = kBlockSize;
  spec.max_entries_per_node = 3;
  for (std::uint32_t i = 0; i < 6; ++i) {
    spec.files.push_back(
        {.id = 0x06000000U + i, .data = pattern(40 + 90 * i), .compress = i % 3 == 1});
  }
  BuiltArchive built = build_archive(spec);
  // No directory to read on opening: the files are reached through the
  // builder's entries, so that a changed block size leaves the archive open.
  put_u32(built.bytes, kHeaderRootOffsetAt, 0);
  std::vector<std::uint64_t> flip_at;
  for (std::uint64_t at = kHeaderBlockSizeAt; at < kHeaderBlockSizeAt + 4; ++at)
    flip_at.push_back(at);
  for (const auto& [id, entry] : built.entries) {
    for (std::size_t k = 0; k < blocks_for(entry.size, kBlockSize); ++k) {
      for (std::uint64_t at = 0; at < 4; ++at)
        flip_at.push_back(block_offset(entry.offset, k, kBlockSize) + at);
    }
  }

  std::size_t failures = 0;
  for (const std::uint64_t at : flip_at) {
    for (const int mask : {0xFF, 0x01, 0x40}) {
      std::vector<std::uint8_t> variant = built.bytes;
      variant[at] ^= static_cast<std::uint8_t>(mask);
      for (const ReadMethod method : kEveryReadMethod) {
        INFO("byte " << at << " xor " << mask << ", method " << static_cast<int>(method));
        const OpenedArchive opened(variant, method);
        REQUIRE(opened.result().has_value());
        for (const auto& [id, entry] : built.entries) {
          INFO("file " << id);
          const auto bytes = opened.db().read_file_data(entry.offset, entry.size);
          const WalkedChain walked = walk_all(opened.db(), entry.offset, entry.size);
          if (!bytes) {
            ++failures;
            REQUIRE(walked.error.has_value());
            CHECK(walked.error->message() == bytes.error().message());
            continue;
          }
          REQUIRE_FALSE(walked.error.has_value());
          std::vector<std::uint8_t> read(bytes->size());
          CHECK(opened.db().read_chain_range(walked.blocks, 0, read).value() == read.size());
          CHECK(read == *bytes);
        }
      }
    }
  }
  CHECK(failures > 0);
}
