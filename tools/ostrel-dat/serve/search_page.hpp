// A page of the viewer's search hits: each hit's text cut to what the page
// shows, with its matches marked in the units the page counts in, and the
// page bounded in bytes as well as in hits, so that a few texts of
// megabytes (or one table that many entries share) make no page of
// hundreds of megabytes, nor the memory to build one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "ostrel_dat/ops/text_search.hpp"
#include "search_cache.hpp"

namespace ostrel_dat::cli {

// The characters of a hit's text a page shows, as the page cuts a long text
// of a table: UTF-16 units.
inline constexpr std::size_t kHitTextUnits = 2000;
// The JSON of one page's hits at most; a page that would hold more ends
// early and says it is truncated.
inline constexpr std::uint64_t kPageBytes = 4ULL << 20;
// Files that could not be searched, named on a page at most.
inline constexpr std::size_t kPageProblems = 100;

// The hit as kept and shown: the engine has cut its text already (to
// kHitTextUnits, SearchOptions::hit_text_units); its matches' byte offsets
// become UTF-16 units.
FoundText found_text(const ops::SearchHit& hit);

// Where a page's hits come from: the result's kept hits first, then `more`,
// the hits that follow them from the page's offset on (found again when the
// result keeps too few).
struct PageSource {
  const SearchResult& result;
  std::span<const FoundText> more;
  std::uint64_t offset = 0;  // of the page; `more` starts at the larger of it and the kept hits
  std::uint64_t limit = 0;
};

// The page's JSON: {"total", "offset", "partial", "truncated", "hits":
// [{"table", "table_hex", "key", "key_hex", "variant", "text", "truncated",
// "marks"}], "problems", "problems_total"}, with the page's hits in order,
// as many as the limit asks and kPageBytes of JSON allow.
std::string search_page(const PageSource& source);

}  // namespace ostrel_dat::cli
