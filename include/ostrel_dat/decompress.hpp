// Expansion of compressed file payloads: a 4-byte little-endian output size,
// then an LZSS token stream (control bytes, literals, 12-bit-distance copies).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ostrel_dat/dat_file_entry.hpp"

namespace ostrel_dat {

// A compressed payload starts with the size of its expansion, 4 bytes long.
inline constexpr std::size_t kDeclaredSizeBytes = 4;

// The longest copy a token makes: 17 bytes, from 2 bytes of token stream.
inline constexpr std::size_t kMaxCopyLength = 17;

// The most bytes decompress_lrs gives for a payload of `payload_size` bytes
// whose first 4 bytes declare `declared`: each 2 bytes of token stream give
// at most 17 bytes of output, and never more than declared. A payload of
// fewer than 4 bytes is returned as it is, so its bound is its size.
constexpr std::uint64_t expansion_bound(std::uint64_t payload_size,
                                        std::uint32_t declared) noexcept {
  if (payload_size < kDeclaredSizeBytes) return payload_size;
  const std::uint64_t tokens = payload_size - kDeclaredSizeBytes;
  return std::min<std::uint64_t>(declared, (tokens / 2 + tokens % 2) * kMaxCopyLength);
}

// The size a compressed payload declares for its expansion; nothing for a
// payload of fewer than 4 bytes, which has no size and expands to itself.
std::optional<std::uint32_t> declared_size(std::span<const std::uint8_t> payload) noexcept;

// Never fails: damaged or short input yields a shorter output, and an input of
// fewer than 4 bytes is returned unchanged. The output never exceeds the
// declared size, and memory is reserved only for what the input can produce
// (expansion_bound). An output that ends short of that reserve gives the
// rest back, so what a caller keeps holds no more than its size.
std::vector<std::uint8_t> decompress_lrs(std::span<const std::uint8_t> input);

// The same into `out`, whose capacity is reused: it keeps the whole reserve,
// which is what a scratch buffer wants and what a buffer that is kept must
// give back (give_back_reserve). `input` must not lie in `out`.
void decompress_lrs_into(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out);

// Frees what `expanded` reserved beyond its size. A payload that declares
// 4 GiB and ends at once reserves up to 17 bytes per 2 of its own, so a
// cache of such files would otherwise hold far more than it counts.
void give_back_reserve(std::vector<std::uint8_t>& expanded);

// What get_file gives for `entry` when its stored bytes are `stored`: those
// bytes, or their expansion when the entry marks them compressed.
std::vector<std::uint8_t> expand_if_compressed(const DatFileEntry& entry,
                                               std::vector<std::uint8_t>&& stored);

}  // namespace ostrel_dat
