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

// The hits /api/search must give: every text of every string table the
// library reads, for which `matches` holds, by table, key and variant.
Json hits_where(const DatDatabase& db, const std::function<bool(const std::string&)>& matches);

std::string as_text(const std::vector<std::uint8_t>& bytes);

}  // namespace ostrel_dat::serve_test::library_answers
