// The yardstick for string tables: a table reader that differs from the
// library's only in using the plain UTF-16 converter of the test support.
#pragma once

#include <cstdint>
#include <expected>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/string_table.hpp"

namespace ostrel_dat::bench {

[[nodiscard]] std::expected<StringTable, BinReadError> plain_read_string_table(ByteCursor& reader);

}  // namespace ostrel_dat::bench
