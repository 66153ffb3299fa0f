// String tables: localised texts under 32-bit keys, stored as UTF-16.
//
// Payload, little-endian throughout:
//   u32 id, u32 language, u8 bucket size index (unused), packed count,
//   then `count` entries, each:
//     u32 key, u32 data_id,
//     u32 num_strings, that many strings (packed length in code units, then
//       the UTF-16 code units),
//     u32 num_variables, that many u32 values,
//     u8 flag (any non-zero byte is true).
//
// Counts come from the data and are trusted only once the bytes are seen to
// hold them: a table is checked whole first (StringTableView does it, and
// reading a table is that check followed by decoding), so a damaged count
// fails with end-of-data instead of a huge allocation, and the table's memory
// is then allocated a few times at its exact size: the index of keys, the
// entries, and one block for every text and variable (see
// StringTableEntries). Errors are the cursor's own, passed up without
// context. A failed read returns nothing partial and puts the cursor back
// where that read began: at the table's, the entry's or the string's first
// byte.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/string_table_entries.hpp"
#include "ostrel_dat/string_table_string.hpp"

namespace ostrel_dat {

struct StringTable {
  std::uint32_t id = 0;        // as stored; not checked against anything
  std::uint32_t language = 0;  // 1 for English; not interpreted
  // One entry per distinct key: when a key repeats, the last entry wins.
  StringTableEntries strings;

  // Reads a table from the cursor's position. Only little-endian tables
  // exist: asking for big-endian fails with the assertion "StringTable is
  // little-endian only" at the cursor's position, consuming nothing. On
  // success the cursor stands just past the last entry; bytes after it are
  // neither read nor required.
  [[nodiscard]] static std::expected<StringTable, BinReadError> read(
      ByteCursor& reader, Endian endian = Endian::Little);

  friend bool operator==(const StringTable&, const StringTable&) = default;
};

// A table's entries by ascending key (the map has no order): the entry kept
// for each key, which is the last one stored. The pointers point into
// `table`.
std::vector<std::pair<std::uint32_t, const StringTableString*>> entries_by_key(
    const StringTable& table);

// Reads a packed length in UTF-16 code units, then the code units, and
// decodes them into UTF-8 (unpaired surrogates become U+FFFD). A length
// beyond the data fails at the first code unit, needing 2 bytes per unit.
[[nodiscard]] std::expected<std::string, BinReadError> read_utf16_pstring(ByteCursor& reader);

}  // namespace ostrel_dat
