// What the viewer's API must answer, computed by the library itself from
// the same archive: the oracle of the API tests.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ostrel_dat/ostrel_dat.hpp"

namespace ostrel_dat::serve_test::library_answers {

using Json = nlohmann::json;

std::string hex_id(std::uint32_t id);  // "0x0000ABCD"
std::vector<std::uint32_t> sorted_ids(const DatDatabase& db);
DatFileType type_of(const DatDatabase& db, std::uint32_t id);
std::vector<std::uint32_t> ids_where(const DatDatabase& db,
                                     const std::function<bool(std::uint32_t)>& keep);

// The rows /api/files must give for these identifiers, in this order.
Json file_rows(const DatDatabase& db, const std::vector<std::uint32_t>& ids);

// Every type's files, stored bytes, expanded bytes (by expanding, not by
// what payloads declare) and compressed files.
Json type_rows(const DatDatabase& db);

// A string table's entries as /api/strings gives them.
Json string_entries(const DatDatabase& db, std::uint32_t id);

// Where a search must find its matches in a text: spans of UTF-16 units,
// in order; none when the text does not match.
using Marks = std::vector<std::pair<std::size_t, std::size_t>>;
using Marker = std::function<Marks(const std::u16string&)>;

// The hits /api/search must give: every text of every string table the
// library reads in which `marker` finds a match, by table, key and variant,
// each cut to its first `units` UTF-16 units (one fewer where the last would
// split a pair) with the matches that start there.
Json hits_where(const DatDatabase& db, const Marker& marker, std::size_t units = 2000);

std::string as_text(const std::vector<std::uint8_t>& bytes);

}  // namespace ostrel_dat::serve_test::library_answers
