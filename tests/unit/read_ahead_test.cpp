// Reading ahead: fetches that take the blocks of many files per positioned
// read give the bytes and the errors of fetching each file alone, whatever
// else the thread reads from other archives in between.
#include <catch2/catch.hpp>
#include <memory>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "support/fixture.hpp"
#include "support/read_count.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;

namespace {

std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>((i * 29 + seed * 13) >> 2);
  return out;
}

// Files of every size from empty to larger than one read ahead (every
// fortieth), every third compressed, laid out in id order by the builder;
// the larger the seed, the smaller the large files.
BuiltArchive archive_of(std::uint32_t seed, std::uint32_t block_size) {
  ArchiveSpec spec;
  spec.block_size = block_size;
  spec.max_entries_per_node = 7;
  for (std::uint32_t i = 0; i < 120; ++i) {
    const std::size_t size =
        i % 40 == 38 ? 330'000 - seed * 5'000 : (i * 211 + seed * 1777) % 5000;
    spec.files.push_back(
        {.id = 0x06000000U + i, .data = pattern(size, seed + i), .compress = i % 3 == 0});
  }
  return build_archive(spec);
}

// One archive's file, opened twice: reading ahead and not.
struct Pair {
  explicit Pair(const BuiltArchive& built)
      : file(std::make_unique<TempFile>(built.bytes)),
        plain(DatDatabase::open(file->path()).value()),
        ahead(DatDatabase::open(file->path(), {.read_ahead = true}).value()) {}

  std::unique_ptr<TempFile> file;
  DatDatabase plain;
  DatDatabase ahead;
};

std::string outcome(const std::expected<std::vector<std::uint8_t>, DatError>& got) {
  if (!got) return "error: " + got.error().message();
  return "bytes: " + std::to_string(got->size()) + " hash " +
         std::to_string(std::hash<std::string_view>()(
             std::string_view(reinterpret_cast<const char*>(got->data()), got->size())));
}

}  // namespace

TEST_CASE("Reading ahead takes files laid out in order many per read", "[database][read_ahead]") {
  const std::uint32_t block_size = GENERATE(256U, 1024U);
  CAPTURE(block_size);
  const BuiltArchive built = archive_of(1, block_size);
  const Pair pair(built);
  std::vector<std::string> got;
  const auto reads = reads_of([&] {
    for (std::uint32_t i = 0; i < 120; ++i)
      got.push_back(outcome(pair.ahead.get_file(0x06000000U + i)));
  });
  for (std::uint32_t i = 0; i < 120; ++i) {
    INFO("file " << i);
    CHECK(got[i] == outcome(pair.plain.get_file(0x06000000U + i)));
  }
  if (!reads) {
    WARN("this system does not count a process's reads");
    return;
  }
  // A read brings 256 KiB; the archive's files span a few MiB.
  INFO(reads->calls << " reads of " << reads->bytes << " bytes for " << built.bytes.size());
  CHECK(reads->calls <= built.bytes.size() / (256 * 1024) + 4);
}

TEST_CASE("Archives read ahead in turn on one thread keep apart", "[database][read_ahead]") {
  // Three archives, one more than a thread keeps reads of, fetched file by
  // file in turn, and a walk of one chain with fetches of the others
  // between its steps.
  std::vector<std::unique_ptr<Pair>> pairs;
  std::vector<BuiltArchive> built;
  for (std::uint32_t seed : {3U, 4U, 5U}) built.push_back(archive_of(seed, 512));
  for (const BuiltArchive& b : built) pairs.push_back(std::make_unique<Pair>(b));
  const std::size_t sharing = GENERATE(std::size_t{2}, std::size_t{3});  // archives taking turns
  CAPTURE(sharing);
  for (std::uint32_t i = 0; i < 120; ++i) {
    for (std::size_t a = 0; a < sharing; ++a) {
      INFO("archive " << a << ", file " << i);
      const std::uint32_t id = 0x06000000U + (a == 1 ? 119 - i : i);
      CHECK(outcome(pairs[a]->ahead.get_file(id)) == outcome(pairs[a]->plain.get_file(id)));
    }
  }
  // The others' reads of their own large file cover the places of this
  // one's blocks, where their files begin and end elsewhere.
  constexpr std::uint32_t kBig = 0x06000000U + 38;
  const DatFileEntry big = pairs[0]->ahead.files().at(kBig);
  const auto expected = pairs[0]->plain.chain_blocks(big).value();
  ChainWalk walk = pairs[0]->ahead.walk_chain(big);
  std::vector<ChainBlock> blocks;
  for (;;) {
    for (std::size_t a = 1; a < sharing; ++a) REQUIRE(pairs[a]->ahead.get_file(kBig));
    auto block = walk.next();
    REQUIRE(block.has_value());
    if (!*block) break;
    blocks.push_back(**block);
  }
  CHECK(blocks == expected);
}
