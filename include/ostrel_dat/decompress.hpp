// Expansion of compressed file payloads: a 4-byte little-endian output size,
// then an LZSS token stream (control bytes, literals, 12-bit-distance copies).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ostrel_dat {

// Never fails: damaged or short input yields a shorter output, and an input of
// fewer than 4 bytes is returned unchanged. The output never exceeds the
// declared size, and memory is reserved only for what the input can produce.
std::vector<std::uint8_t> decompress_lrs(std::span<const std::uint8_t> input);

// The same into `out`, whose capacity is reused. `input` must not lie in
// `out`.
void decompress_lrs_into(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);

}  // namespace ostrel_dat
