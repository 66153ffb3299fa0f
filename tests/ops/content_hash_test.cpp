// Hashing files gives what hashing their fetched bytes gives, and fails
// where fetching fails, however the archive is read: in memory, files
// stored as they are are hashed where their blocks lie.
#include "ostrel_dat/ops/content_hash.hpp"

#include <catch2/catch.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "support/hostile_archives.hpp"
#include "support/opened_archive.hpp"

namespace ostrel_dat::ops {
namespace {

// Every file's hash or error, as hash_files reports it and as fetching
// each file and hashing its bytes gives it.
void check_hashes_match_fetching(const DatDatabase& db, unsigned jobs) {
  std::vector<std::uint32_t> ids;
  for (const auto& [id, entry] : db.files()) ids.push_back(id);
  std::size_t seen = 0;
  hash_files(db, ids, jobs, [&](std::size_t i, const std::expected<FileContent, DatError>& got) {
    INFO("file " << ids[i]);
    const auto fetched = db.get_file(ids[i]);
    REQUIRE(got.has_value() == fetched.has_value());
    if (fetched) {
      CHECK(got->size == fetched->size());
      CHECK(got->hash == content_hash(*fetched));
    } else {
      CHECK(got.error().message() == fetched.error().message());
    }
    ++seen;
    return true;
  });
  CHECK(seen == ids.size());
}

}  // namespace

TEST_CASE("hash_files agrees with fetching, on sound and damaged archives, every way of reading") {
  const auto& row = GENERATE(from_range(fixture::hostile_rows()));
  if (row.ends == fixture::HostileEnds::Open) return;
  const OpenOptions way = GENERATE(from_range(fixture::kEveryWayOfReading));
  const unsigned jobs = GENERATE(1U, 2U);
  INFO(row.name);
  CAPTURE(way.read_method, way.read_ahead, jobs);
  fixture::BaseImage base;
  row.patch(base);
  const fixture::OpenedArchive archive(base.image.bytes(), way);
  REQUIRE(archive.result().has_value());
  check_hashes_match_fetching(archive.db(), jobs);
}

}  // namespace ostrel_dat::ops
