// String tables read the obvious way: each field read in turn through the
// cursor, each text converted by the plain UTF-16 converter, each entry kept
// as standard containers of its own. The oracle StringTable::read is tested
// and fuzzed against, and the benchmarks' yardstick.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <unordered_map>
#include <vector>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/string_table.hpp"

namespace ostrel_dat::fixture {

struct PlainEntry {
  std::uint32_t data_id = 0;
  std::vector<std::string> strings;
  std::vector<std::uint32_t> variables;
  bool flag = false;
};

struct PlainStringTable {
  std::uint32_t id = 0;
  std::uint32_t language = 0;
  std::unordered_map<std::uint32_t, PlainEntry> entries;  // the last entry for each key
};

// Fails with the error of the first read that finds too few bytes.
[[nodiscard]] std::expected<PlainStringTable, BinReadError> plain_read_string_table(
    ByteCursor& reader);

// Whether `table` holds exactly what `plain` does: the same id, language and
// keys, each with the same entry, found both by iterating and by key.
bool same_table(const StringTable& table, const PlainStringTable& plain);

}  // namespace ostrel_dat::fixture
