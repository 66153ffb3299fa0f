// One entry of a string table: its texts (every variant, in stored order, as
// UTF-8), its variables and its flag. The table's key is not part of it.
#pragma once

#include <cstdint>
#include <expected>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/entry_texts.hpp"
#include "ostrel_dat/entry_variables.hpp"

namespace ostrel_dat {

struct StringTableString {
  std::uint32_t data_id = 0;
  EntryTexts strings;  // UTF-8, in stored order
  EntryVariables variables;
  bool is_var_name_table_worth_packing = false;

  // Reads one entry (everything after its key) into an entry that owns its
  // memory. The byte order is accepted for symmetry with the table and
  // ignored: entries are always little-endian.
  [[nodiscard]] static std::expected<StringTableString, BinReadError> read(
      ByteCursor& reader, Endian endian = Endian::Little);

  friend bool operator==(const StringTableString&, const StringTableString&) = default;
};

}  // namespace ostrel_dat
