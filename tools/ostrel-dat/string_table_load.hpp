// The one place where the tool turns a file into a string table: fetch and
// expand (through file_payload, like every other read of the tool), then
// parse. Bytes after a table's end do not hide its texts; `check` is what
// reports them. strings, grep and diff all read tables through here.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/string_table.hpp"

namespace ostrel_dat::cli {

// The table in `payload` (expanded bytes); on failure, why it is not one.
std::expected<StringTable, std::string> parse_string_table(std::span<const std::uint8_t> payload);

// Fetches file `id` and parses it; the error says whether reading or parsing
// failed. Safe to call from several threads on one archive.
std::expected<StringTable, std::string> load_string_table(const DatDatabase& db, std::uint32_t id);

using SortedEntry = std::pair<std::uint32_t, const StringTableString*>;

// The table's entries by ascending key; the parsed map has no order.
std::vector<SortedEntry> sorted_entries(const StringTable& table);

}  // namespace ostrel_dat::cli
