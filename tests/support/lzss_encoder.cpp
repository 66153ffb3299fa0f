#include "support/lzss_encoder.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace ostrel_dat::fixture {
namespace {

constexpr std::size_t kMaxHashBits = 15;
constexpr std::size_t kWindow = 4096;  // power of two > kLzssMaxDistance
constexpr std::size_t kMaxCandidates = 16;
constexpr std::int64_t kNone = -1;

// Collects tokens into groups of eight behind their control byte.
class TokenWriter {
 public:
  explicit TokenWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void literal(std::uint8_t byte) {
    next_slot(false);
    out_.push_back(byte);
  }

  void copy(std::size_t distance, std::size_t length) {
    next_slot(true);
    out_.push_back(static_cast<std::uint8_t>(distance & 0xFF));
    out_.push_back(static_cast<std::uint8_t>(((distance >> 8) << 4) | (length - kLzssMinMatch)));
  }

 private:
  void next_slot(bool is_copy) {
    if (bit_ == 0) {
      control_at_ = out_.size();
      out_.push_back(0);
      bit_ = 0x80;
    }
    if (is_copy) out_[control_at_] = static_cast<std::uint8_t>(out_[control_at_] | bit_);
    bit_ >>= 1;
  }

  std::vector<std::uint8_t>& out_;
  std::size_t control_at_ = 0;
  unsigned bit_ = 0;
};

// Remembers, per 3-byte hash, the latest position and, per position within the
// window, the previous one with the same hash. Both tables shrink with the
// input, so compressing many small files does not clear large tables each
// time: with an input shorter than the window, positions index `prev_`
// directly.
class MatchFinder {
 public:
  explicit MatchFinder(std::span<const std::uint8_t> data)
      : data_(data),
        hash_bits_(std::clamp<std::size_t>(std::bit_width(data.size()), 8, kMaxHashBits)),
        head_(std::size_t{1} << hash_bits_, kNone),
        prev_(std::min(kWindow, std::bit_ceil(std::max<std::size_t>(data.size(), 1))), kNone) {}

  void insert(std::size_t pos) {
    if (pos + 3 > data_.size()) return;
    const std::size_t h = hash3(pos);
    prev_[pos & (prev_.size() - 1)] = head_[h];
    head_[h] = static_cast<std::int64_t>(pos);
  }

  struct Match {
    std::size_t distance = 0;
    std::size_t length = 0;
  };

  // Longest match for `pos` among the candidates, before `pos` is inserted.
  Match find(std::size_t pos) const {
    Match best;
    if (pos + 3 > data_.size()) return best;
    const std::size_t limit = std::min<std::size_t>(kLzssMaxMatch, data_.size() - pos);
    std::int64_t cand = head_[hash3(pos)];
    for (std::size_t tries = 0; cand != kNone && tries < kMaxCandidates; ++tries) {
      const auto c = static_cast<std::size_t>(cand);
      const std::size_t distance = pos - c;
      if (distance > kLzssMaxDistance) break;
      std::size_t len = 0;
      while (len < limit && data_[c + len] == data_[pos + len])
        ++len;
      if (len > best.length) best = {distance, len};
      if (len == limit) break;
      cand = prev_[c & (prev_.size() - 1)];
    }
    if (best.length < kLzssMinMatch) return {};
    return best;
  }

 private:
  std::size_t hash3(std::size_t pos) const {
    const std::uint8_t* p = data_.data() + pos;
    const std::uint32_t v =
        std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    return (v * 2654435761U) >> (32 - hash_bits_);
  }

  std::span<const std::uint8_t> data_;
  std::size_t hash_bits_;
  std::vector<std::int64_t> head_;
  std::vector<std::int64_t> prev_;
};

}  // namespace

std::vector<std::uint8_t> compress_lzss(std::span<const std::uint8_t> data) {
  if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("compress_lzss: input of 4 GiB or more");
  }
  std::vector<std::uint8_t> out;
  // Worst case: every byte a literal, plus one control byte per eight tokens.
  out.reserve(4 + data.size() + data.size() / 8 + 1);
  const auto size = static_cast<std::uint32_t>(data.size());
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(size >> shift));

  TokenWriter tokens(out);
  MatchFinder finder(data);
  std::size_t pos = 0;
  while (pos < data.size()) {
    const MatchFinder::Match match = finder.find(pos);
    if (match.length == 0) {
      tokens.literal(data[pos]);
      finder.insert(pos);
      ++pos;
      continue;
    }
    tokens.copy(match.distance, match.length);
    for (std::size_t i = 0; i < match.length; ++i)
      finder.insert(pos + i);
    pos += match.length;
  }
  return out;
}

}  // namespace ostrel_dat::fixture
