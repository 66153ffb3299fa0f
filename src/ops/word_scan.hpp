// Tests on eight bytes at once, for skipping the long runs of a text that
// need no escaping: each is non-zero exactly when some byte qualifies.
#pragma once

#include <cstdint>
#include <cstring>

namespace ostrel_dat::ops::word_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

inline std::uint64_t load(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Some byte is below `limit` (at most 128).
constexpr std::uint64_t has_below(std::uint64_t word, std::uint8_t limit) {
  return (word - kOnes * limit) & ~word & kHigh;
}

// Some byte equals `value`.
constexpr std::uint64_t has_byte(std::uint64_t word, std::uint8_t value) {
  return has_below(word ^ (kOnes * value), 1);
}

// Some byte is 0x80 or above.
constexpr std::uint64_t has_high(std::uint64_t word) {
  return word & kHigh;
}

}  // namespace ostrel_dat::ops::word_scan
