// What the encoders share: the token format's limits, the writer that packs
// tokens into groups behind their control byte, and the comparison that
// measures a match.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ostrel_dat/decompress.hpp"

namespace ostrel_dat::lzss {

// A copy reaches at most 4095 bytes back (12 bits; 0 is the end marker) and
// makes 2 to 17 bytes (kMaxCopyLength).
inline constexpr std::size_t kMaxDistance = 4095;
inline constexpr std::size_t kMinLength = 2;

// A literal costs its control bit and one byte, a copy its bit and two bytes.
inline constexpr std::uint64_t kLiteralBits = 9;
inline constexpr std::uint64_t kCopyBits = 17;

// The most a payload for `size` bytes can take: every byte a literal, plus a
// control byte for each eight.
constexpr std::size_t worst_payload_size(std::size_t size) noexcept {
  return kDeclaredSizeBytes + size + (size + 7) / 8;
}

inline std::uint64_t load_u64_le(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// The number of equal bytes at `a` and `b`, at most `limit` (<= 17). Both
// must have `limit` readable bytes; with 17 they are read 8 at a time.
inline std::size_t match_length(const std::uint8_t* a, const std::uint8_t* b,
                                std::size_t limit) noexcept {
  if (limit == kMaxCopyLength) {
    for (std::size_t at = 0; at < 16; at += 8) {
      const std::uint64_t diff = load_u64_le(a + at) ^ load_u64_le(b + at);
      if (diff != 0) return at + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
    }
    return a[16] == b[16] ? 17 : 16;
  }
  std::size_t length = 0;
  while (length < limit && a[length] == b[length])
    ++length;
  return length;
}

// Writes the declared size, then tokens in groups of eight behind their
// control byte, into `out`, which it sizes for the worst case and trims at
// the end. A group is opened only for a token, so the stream ends with no
// stray control byte.
class TokenWriter {
 public:
  TokenWriter(std::vector<std::uint8_t>& out, std::size_t data_size) : out_(out) {
    out_.resize(worst_payload_size(data_size));
    dst_ = out_.data();
    for (std::size_t i = 0; i < kDeclaredSizeBytes; ++i)
      dst_[i] = static_cast<std::uint8_t>(data_size >> (8 * i));
  }

  void literal(std::uint8_t byte) noexcept {
    take_bit();
    dst_[pos_++] = byte;
  }

  // REQUIRES: 1 <= distance <= kMaxDistance, kMinLength <= length <= 17.
  void copy(std::size_t distance, std::size_t length) noexcept {
    const unsigned bit = take_bit();
    dst_[control_at_] = static_cast<std::uint8_t>(dst_[control_at_] | bit);
    dst_[pos_++] = static_cast<std::uint8_t>(distance);
    dst_[pos_++] = static_cast<std::uint8_t>((distance >> 8) << 4 | (length - kMinLength));
  }

  void finish() { out_.resize(pos_); }

 private:
  // The next token's control bit, opening a group when the last is used up.
  unsigned take_bit() noexcept {
    if (bit_ == 0) {
      control_at_ = pos_;
      dst_[pos_++] = 0;
      bit_ = 0x80;
    }
    const unsigned bit = bit_;
    bit_ >>= 1;
    return bit;
  }

  std::vector<std::uint8_t>& out_;
  std::uint8_t* dst_;
  std::size_t pos_ = kDeclaredSizeBytes;
  std::size_t control_at_ = 0;
  unsigned bit_ = 0;
};

}  // namespace ostrel_dat::lzss
