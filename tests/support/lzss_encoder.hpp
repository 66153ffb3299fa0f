// A compressor for the archive's LZSS payloads, for building test archives.
//
// Payload: a 4-byte little-endian output size, then groups of one control
// byte (bits taken from 0x80 down to 0x01, one per token) and up to eight
// tokens. A clear bit is one literal byte; a set bit is a copy of earlier
// output, two bytes b1 = distance & 0xFF, b2 = ((distance >> 8) << 4) |
// (length - 2), with distance 1..4095 and length 2..17.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ostrel_dat::fixture {

inline constexpr std::uint32_t kLzssMaxDistance = 4095;
inline constexpr std::uint32_t kLzssMinMatch = 2;
inline constexpr std::uint32_t kLzssMaxMatch = 17;

// Greedy encoder: at each position it takes the longest match found among a
// few recent positions with the same 3-byte prefix, else a literal. It aims
// for speed and exactness, not ratio; the output expands back to exactly
// `data`. Never emits distance 0 (the expander's stop marker). Throws
// std::length_error for inputs of 4 GiB or more (the size field is 32-bit).
std::vector<std::uint8_t> compress_lzss(std::span<const std::uint8_t> data);

}  // namespace ostrel_dat::fixture
