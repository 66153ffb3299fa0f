// Searches and comparisons that a caller (the viewer, on a deadline or at
// shutdown) stops through a std::stop_token.
#include <catch2/catch.hpp>
#include <stop_token>
#include <string>

#include "ostrel_dat/ops/archive_diff.hpp"
#include "support/fixture.hpp"
#include "ostrel_dat/ops/text_search.hpp"

namespace ostrel_dat::ops {
namespace {

// Ten string tables of three texts each, every text starting with `word`.
fixture::BuiltArchive tables_archive(const std::string& word) {
  // Ten tables, ids 0x23000001 to 0x2300000A, each stored as one file, hold thirty texts in all.
  fixture::ArchiveSpec spec;
  for (std::uint32_t t = 0; t < 10; ++t) {
    fixture::StringTableSpec table{0x23000001 + t, 1, 0, {}};
    for (std::uint32_t k = 0; k < 3; ++k) {
      table.entries.push_back(
          {k,
           0,
           {fixture::utf16_from_utf8(word + " " + std::to_string(t) + "/" + std::to_string(k))},
           {},
           0});
    }
    spec.files.push_back({.id = table.id, .data = fixture::encode_string_table(table)});
  }
  return fixture::build_archive(spec);
}

}  // namespace

TEST_CASE("ostrel_dat_ops: a search stops between files once asked, with whole files only") {
  // With one worker and with four, the outcome must be the same.
  const unsigned jobs = GENERATE(1U, 4U);
  CAPTURE(jobs);
  const auto built = tables_archive("match");
  auto db = DatDatabase::open_memory(std::span<const std::uint8_t>(built.bytes));
  REQUIRE(db);
  SearchOptions options;
  options.pattern = "match";
  auto search = CompiledSearch::compile(options);
  REQUIRE(search);

  SECTION("not asked: every hit") {
    const SearchSummary summary =
        search_archive(*db, *search, jobs, [](const SearchHit&) { return true; });
    // Every one of the thirty texts starts with "match", so each gives one hit: 10 tables times 3.
    CHECK(summary.hits == 30);
    CHECK_FALSE(summary.cancelled);
  }
  SECTION("asked at the first hit: the rest of that file, then nothing") {
    std::stop_source source;
    std::vector<std::uint32_t> files;
    const SearchSummary summary = search_archive(
        *db, *search, jobs,
        [&](const SearchHit& hit) {
          // The stop is asked for inside the first hit's callback, yet that file's other two hits
          // still arrive, since the token is checked only between files.
          source.request_stop();
          files.push_back(hit.file);
          return true;
        },
        source.get_token());
    CHECK(summary.cancelled);
    // The callback never returns false, so the summary marks a cancel through the token and not a
    // stop by the callback.
    CHECK_FALSE(summary.stopped);
    // All three hits come from the first table only: no other file is begun once the stop is
    // asked.
    CHECK(files == std::vector<std::uint32_t>(3, 0x23000001));
  }
  SECTION("asked before: nothing") {
    std::stop_source source;
    // Asked before the search begins, no file is searched at all.
    source.request_stop();
    const SearchSummary summary = search_archive(
        *db, *search, jobs, [](const SearchHit&) { return true; }, source.get_token());
    CHECK(summary.hits == 0);
    CHECK(summary.cancelled);
  }
}

TEST_CASE("ostrel_dat_ops: a comparison asked to stop says it was cancelled") {
  const auto old_built = tables_archive("old");
  const auto new_built = tables_archive("new");
  auto old_db = DatDatabase::open_memory(std::span<const std::uint8_t>(old_built.bytes));
  auto new_db = DatDatabase::open_memory(std::span<const std::uint8_t>(new_built.bytes));
  REQUIRE(old_db);
  REQUIRE(new_db);
  std::stop_source source;
  DiffOptions options;
  options.jobs = GENERATE(1U, 4U);
  options.stop = source.get_token();
  CAPTURE(options.jobs);

  // The token is not yet asked, so the whole comparison runs: ten changed files, thirty changed
  // keys.
  const ArchiveDiff whole = diff_archives(*old_db, *new_db, options);
  CHECK(whole.files.size() == 10);
  CHECK(whole.keys.size() == 30);
  CHECK_FALSE(whole.cancelled);

  // The same options, and so the same token, now ask to stop; the second comparison reports no
  // files and no keys.
  source.request_stop();
  const ArchiveDiff stopped = diff_archives(*old_db, *new_db, options);
  CHECK(stopped.cancelled);
  CHECK(stopped.files.empty());
  CHECK(stopped.keys.empty());
}

}  // namespace ostrel_dat::ops
