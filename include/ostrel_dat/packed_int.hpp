// Packed integers: 1, 2 or 4 bytes chosen by the top two bits of the first
// byte, holding values up to 0x3FFFFFFF.
#pragma once

#include <cstdint>
#include <expected>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/byte_cursor.hpp"

namespace ostrel_dat {

// 0xxxxxxx                      -> 7 bits
// 10xxxxxx b1                   -> 14 bits, high byte first
// 11xxxxxx b1 lo16(little-end.) -> 30 bits: high half big-endian, low half little-endian
// On end of data the error is returned without context; bytes already taken
// stay consumed.
[[nodiscard]] std::expected<std::uint32_t, BinReadError> read_compressed_u32(ByteCursor& reader);

}  // namespace ostrel_dat
