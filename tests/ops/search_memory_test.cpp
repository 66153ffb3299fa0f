// What a search holds while it runs: the hits of a byte search go out as they
// are found, a count keeps neither hits nor copies of texts, and hits may
// keep only the start of long texts.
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

TEST_CASE("ostrel_dat_ops: hits keep the start of a long text and the matches that start there") {
  struct Row {
    const char* what;
    std::u16string text;
    const char* pattern;
    std::size_t units;
    const char* kept;
    bool cut;
    std::vector<CompiledSearch::Span> matches;  // byte offsets in `kept`
  };
  const std::vector<Row> rows = {
      {"a text that fits", u"abcabc", "b", 6, "abcabc", false, {{1, 2}, {4, 5}}},
      {"one unit short", u"abcabc", "b", 5, "abcab", true, {{1, 2}, {4, 5}}},
      {"matches past the cut left out", u"abcabc", "b", 3, "abc", true, {{1, 2}}},
      {"a match across the cut marked up to it", u"abcdef", "cde", 4, "abcd", true, {{2, 4}}},
      {"a match past the cut only: a hit without marks", u"xxxxa", "a", 2, "xx", true, {}},
      {"a pair not split", u"ab\U0001F600cd", "c", 3, "ab", true, {}},
      {"a pair kept whole", u"ab\U0001F600cd", "c", 5, "ab\U0001F600c", true, {{6, 7}}},
      {"letters of two and three bytes count one unit each", u"\u00E9\u20ACx\u00E9", "x", 3,
       "\u00E9\u20ACx", true, {{5, 6}}},
      {"an empty match at the end of a text that fits", u"abc", "$", 3, "abc", false, {{3, 3}}},
  };
  for (const Row& row : rows) {
    INFO(row.what);
    fixture::StringTableSpec table{0x23000001, 1, 0, {{1, 0, {row.text}, {}, 0}}};
    fixture::ArchiveSpec spec;
    spec.files.push_back({.id = table.id, .data = fixture::encode_string_table(table)});
    auto db = DatDatabase::open_memory(fixture::build_archive(spec).bytes);
    REQUIRE(db);
    SearchOptions options;
    options.pattern = row.pattern;
    options.hit_text_units = row.units;
    auto compiled = CompiledSearch::compile(options);
    REQUIRE(compiled);
    std::vector<SearchHit> hits;
    search_archive(*db, *compiled, 1, [&](const SearchHit& hit) {
      hits.push_back(hit);
      return true;
    });
    REQUIRE(hits.size() == 1);
    CHECK(hits[0].text == row.kept);
    CHECK(hits[0].text_cut == row.cut);
    CHECK(hits[0].matches == row.matches);
  }
}

TEST_CASE("ostrel_dat_ops: a hit cut from a text of millions of matches holds few of them") {
  if (!fixture::HeapMeter::available()) {
    WARN("this build has no allocator hooks to count with");
    return;
  }
  // Every one of 2 million letters matches: located whole, the matches
  // alone would take 32 MB.
  fixture::StringTableSpec table{
      0x23000001, 1, 0, {{1, 0, {std::u16string(2'000'000, u'a')}, {}, 0}}};
  fixture::ArchiveSpec spec;
  spec.files.push_back({.id = table.id, .data = fixture::encode_string_table(table)});
  auto db = DatDatabase::open_memory(fixture::build_archive(spec).bytes);
  REQUIRE(db);
  SearchOptions options;
  options.pattern = "a";
  options.hit_text_units = 2000;
  std::size_t matches = 0;
  fixture::HeapMeter::start();
  {
    auto compiled = CompiledSearch::compile(options);
    REQUIRE(compiled);
    search_archive(*db, *compiled, 2, [&](const SearchHit& hit) {
      matches = hit.matches.size();
      return true;
    });
  }
  const auto reading = fixture::HeapMeter::stop();
  INFO("peak " << reading.peak_bytes << " bytes");
  CHECK(matches == 2000);
  // The table (4 MB), read and parsed, and the text decoded (2 MB); far
  // below the matches of the whole text.
  CHECK(reading.peak_bytes < 16'000'000);
}

}  // namespace ostrel_dat::ops
