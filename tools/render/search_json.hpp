// Search hits and problems as JSON, the same for `grep --json` and the
// viewer's search.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "ostrel_dat/ops/text_search.hpp"

namespace ostrel_dat::render {

// {"table", "table_hex", "key", "key_hex", "variant", "text"}.
nlohmann::ordered_json text_hit_json(std::uint32_t table, std::uint32_t key,
                                     std::uint32_t variant, std::string_view text);

// A hit in a text as above; a hit in raw bytes as {"file", "file_hex",
// "type", "offset", "match" (bytes that are not UTF-8 as U+FFFD),
// "match_hex"}.
nlohmann::ordered_json search_hit_json(const ops::SearchHit& hit);

// [{"file", "file_hex", "message"}, ...].
nlohmann::ordered_json search_problems_json(const std::vector<ops::SearchProblem>& problems);

}  // namespace ostrel_dat::render
