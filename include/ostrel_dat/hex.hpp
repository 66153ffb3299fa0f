// Hexadecimal as every part of the project writes it: identifiers, offsets
// and flags as upper-case digits, at least eight of them; hashes and raw
// bytes in lower case.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ostrel_dat {

// "2300000A": an identifier as a file name stem, or after a fixed message.
std::string hex8(std::uint64_t value);

// "0x2300000A": an identifier, offset or flag word standing on its own.
std::string hex_id(std::uint64_t value);
// The same, appended to `out`.
void append_hex_id(std::string& out, std::uint64_t value);

// "004e4f921a64bd1c": sixteen lower-case digits, as xxhsum prints a hash.
std::string hex64(std::uint64_t value);

// "0a1bff": the bytes as lower-case digits, two per byte, nothing between.
std::string hex_bytes(std::span<const std::uint8_t> bytes);

}  // namespace ostrel_dat
