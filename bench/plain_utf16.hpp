// The yardsticks for string tables: a UTF-16 to UTF-8 converter written the
// obvious way (one code unit at a time, the string grown as it goes) and a
// table reader that differs from the library's only in using it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/string_table.hpp"

namespace ostrel_dat::bench {

// Same results as utf8_from_utf16le: pairs joined, unpaired surrogates
// replaced by U+FFFD, a trailing odd byte ignored.
std::string plain_utf8_from_utf16le(std::span<const std::uint8_t> bytes);

[[nodiscard]] std::expected<StringTable, BinReadError> plain_read_string_table(ByteCursor& reader);

}  // namespace ostrel_dat::bench
