// A file's bytes fetched for an entry in hand, and the expanded size a file
// declares, read cheaply: the answers get_file and its expansion give.
#include <catch2/catch.hpp>
#include <list>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/decompress.hpp"
#include "support/fixture.hpp"
#include "support/opened_archive.hpp"
#include "support/read_count.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;

namespace {

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>((i % 23) * 11);
  return out;
}

// Plain, compressed, and raw bytes flagged compressed.
ArchiveSpec payload_spec(std::uint32_t block_size) {
  ArchiveSpec spec;
  spec.block_size = block_size;
  spec.files = {
      {.id = 1, .data = pattern(2500)},
      {.id = 2, .data = pattern(2500), .compress = true},
      {.id = 3, .data = {}, .compress = true},
      {.id = 4, .data = {'a', 'b', 'c'}, .extra_flags = 1},        // too short to declare a size
      {.id = 5, .data = {0x10, 0, 0, 0, 0x00}, .extra_flags = 1},  // declares 16, gives none
  };
  return spec;
}

}  // namespace

TEST_CASE("Fetching by entry gives what fetching by identifier does", "[payload]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  const OpenedArchive opened(build_archive(payload_spec(1024)).bytes, method);
  REQUIRE(opened.result().has_value());
  const DatDatabase& db = opened.db();
  std::vector<std::uint8_t> into;
  for (const auto& [id, entry] : db.files()) {
    INFO("file " << id);
    const auto stored = db.get_stored_file(id).value();
    CHECK(db.get_stored_file(entry).value() == stored);
    CHECK(db.get_file(entry).value() == db.get_file(id).value());
    REQUIRE(db.get_file_into(entry, into).has_value());
    CHECK(into == db.get_file(id).value());
    CHECK(expand_if_compressed(entry, std::vector(stored)) == db.get_file(id).value());
  }
  // An entry the index does not hold, sharing the chain of file 2: read as
  // it says, with no lookup.
  DatFileEntry shared = db.files().at(2);
  shared.id = 0x0600FFFF;
  CHECK(db.get_file(shared).value() == pattern(2500));
  // An entry whose chain the archive does not hold.
  shared.offset = static_cast<std::uint32_t>(opened.bytes().size());
  auto beyond = db.get_file(shared);
  REQUIRE_FALSE(beyond.has_value());
  CHECK(beyond.error().kind() == DatErrorKind::Io);
  CHECK_FALSE(db.get_file_into(shared, into).has_value());
  CHECK(into.empty());
}

TEST_CASE("The declared size is the expansion's, read with one small read", "[payload]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  // Blocks of 6 bytes hold 2 payload bytes: the size spans two blocks.
  const auto block_size = GENERATE(1024U, 6U);
  INFO("block size " << block_size);
  const OpenedArchive opened(build_archive(payload_spec(block_size)).bytes, method);
  REQUIRE(opened.result().has_value());
  const DatDatabase& db = opened.db();
  for (const auto& [id, declared] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {1, 2500}, {2, 2500}, {3, 0}, {4, 3}, {5, 16}}) {
    INFO("file " << id);
    const DatFileEntry& entry = db.files().at(id);
    std::expected<std::uint32_t, DatError> got;
    const auto reads = reads_of([&] { got = db.declared_size(entry); });
    CHECK(got.value() == declared);
    CHECK(db.get_file(id).value().size() <= declared);
    if (reads && method == ReadMethod::PositionedReads && block_size == 1024) {
      CHECK(reads->calls == (entry.is_compressed() && entry.size >= 4 ? 1 : 0));
      CHECK(reads->bytes < 256);
    }
  }
  DatFileEntry beyond = db.files().at(2);
  beyond.offset = static_cast<std::uint32_t>(opened.bytes().size());
  auto error = db.declared_size(beyond);
  REQUIRE_FALSE(error.has_value());
  CHECK(error.error().io_error() == IoErrc::UnexpectedEof);
}
