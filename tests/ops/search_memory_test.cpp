// What a search holds while it runs: the hits of a byte search go out as they
// are found, and a count keeps neither hits nor copies of texts.
#include <catch2/catch.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "support/archive_builder.hpp"
#include "support/heap_meter.hpp"
#include "support/string_table_writer.hpp"
#include "ostrel_dat/ops/text_search.hpp"

namespace ostrel_dat::ops {
namespace {

constexpr std::size_t kPayload = 1 << 20;

struct Reading {
  std::size_t hits = 0;
  std::int64_t peak_bytes = 0;
  std::uint64_t allocations = 0;
};

// One search of `db` (counting when `count`), measured from compiling to the
// summary.
Reading search(const DatDatabase& db, const SearchOptions& options, bool count) {
  fixture::HeapMeter::start();
  std::size_t hits = 0;
  {
    auto compiled = CompiledSearch::compile(options);
    REQUIRE(compiled);
    hits = count ? count_matches(db, *compiled, 2).hits
                 : search_archive(db, *compiled, 2, [](const SearchHit&) { return true; }).hits;
  }
  const auto reading = fixture::HeapMeter::stop();
  return {hits, reading.peak_bytes, reading.allocations};
}

}  // namespace

TEST_CASE("ostrel_dat_ops: a byte search hands its hits out as it finds them") {
  if (!fixture::HeapMeter::available()) {
    WARN("this build has no allocator hooks to count with");
    return;
  }
  // An empty pattern matches before every byte and at the end: a hit per
  // byte of a 1 MiB texture, which kept as hits would take a hundred times
  // the texture.
  fixture::ArchiveSpec spec;
  spec.files.push_back({.id = 0x06000001, .data = std::vector<std::uint8_t>(kPayload, 'x')});
  auto db = DatDatabase::open_memory(fixture::build_archive(spec).bytes);
  REQUIRE(db);
  SearchOptions options;
  options.types = {DatFileType::Texture};
  const bool count = GENERATE(false, true);
  CAPTURE(count);
  const Reading reading = search(*db, options, count);
  INFO("peak " << reading.peak_bytes << " bytes for a payload of " << kPayload);
  CHECK(reading.hits == kPayload + 1);
  CHECK(reading.peak_bytes < static_cast<std::int64_t>(2 * kPayload));
}

TEST_CASE("ostrel_dat_ops: counting matching texts copies none of them") {
  if (!fixture::HeapMeter::available()) {
    WARN("this build has no allocator hooks to count with");
    return;
  }
  // 2000 texts of 500 characters, every one of which matches: a search
  // copies each text into its hit, a count decodes each into one buffer.
  fixture::StringTableSpec table{0x23000001, 1, 0, {}};
  for (std::uint32_t k = 0; k < 2000; ++k)
    table.entries.push_back({k, 0, {std::u16string(500, u'a')}, {}, 0});
  fixture::ArchiveSpec spec;
  spec.files.push_back({.id = table.id, .data = fixture::encode_string_table(table)});
  auto db = DatDatabase::open_memory(fixture::build_archive(spec).bytes);
  REQUIRE(db);
  SearchOptions options;
  options.pattern = "a+";

  const Reading found = search(*db, options, false);
  const Reading counted = search(*db, options, true);
  INFO("search: " << found.allocations << " allocations; count: " << counted.allocations);
  CHECK(found.hits == 2000);
  CHECK(counted.hits == 2000);
  CHECK(found.allocations > 2000);
  CHECK(counted.allocations < 200);
}

}  // namespace ostrel_dat::ops
