// Packed integers: 1, 2 or 4 bytes chosen by the top two bits of the first
// byte, holding values up to 0x3FFFFFFF. The reader, and beside it the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/dat_error.hpp"

namespace ostrel_dat {

// The largest value a packed integer holds: 30 bits.
inline constexpr std::uint32_t kMaxPackedValue = 0x3FFFFFFF;

// 0xxxxxxx                      -> 7 bits
// 10xxxxxx b1                   -> 14 bits, high byte first
// 11xxxxxx b1 lo16(little-end.) -> 30 bits: high half big-endian, low half little-endian
// On end of data the error is returned without context; bytes already taken
// stay consumed.
[[nodiscard]] std::expected<std::uint32_t, BinReadError> read_compressed_u32(ByteCursor& reader);

// Bytes of the shortest packed form of `value`: 1 up to 0x7F, 2 up to 0x3FFF,
// else 4. REQUIRES: value <= kMaxPackedValue.
constexpr std::size_t compressed_u32_size(std::uint32_t value) noexcept {
  return value <= 0x7F ? 1 : value <= 0x3FFF ? 2 : 4;
}

// Appends `value` in its shortest packed form, which read_compressed_u32
// reads back. A value above kMaxPackedValue has no packed form: Other, naming
// the value, and `out` is left as it was.
[[nodiscard]] std::expected<void, DatError> append_compressed_u32(std::vector<std::uint8_t>& out,
                                                                  std::uint32_t value);

}  // namespace ostrel_dat
