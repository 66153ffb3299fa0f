// A set of small integers (ranks below 2^18) with constant-time insert,
// erase and nearest member below or above a value: three levels of 64-bit
// words, each bit of a level telling whether the word under it has a bit set.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel_dat::lzss {

class RankSet {
 public:
  static constexpr std::uint32_t kCapacity = 1U << 18;
  static constexpr std::int64_t kNone = -1;

  // Empties the set for ranks below `size` (<= kCapacity).
  void reset(std::size_t size) {
    low_.assign((size + 63) / 64, 0);
    mid_.assign((low_.size() + 63) / 64, 0);
    top_ = 0;
  }

  void insert(std::uint32_t r) noexcept {
    low_[r >> 6] |= bit(r);
    mid_[r >> 12] |= bit(r >> 6);
    top_ |= bit(r >> 12);
  }

  void erase(std::uint32_t r) noexcept {
    if ((low_[r >> 6] &= ~bit(r)) != 0) return;
    if ((mid_[r >> 12] &= ~bit(r >> 6)) != 0) return;
    top_ &= ~bit(r >> 12);
  }

  // The largest member below `r`, or kNone.
  std::int64_t below(std::uint32_t r) const noexcept {
    if (const std::uint64_t w = low_[r >> 6] & under(r); w != 0) return (r & ~63U) | highest(w);
    const std::uint32_t r1 = r >> 6;
    if (const std::uint64_t w = mid_[r1 >> 6] & under(r1); w != 0) {
      return largest_in((r1 & ~63U) | highest(w));
    }
    const std::uint64_t w = top_ & under(r1 >> 6);
    if (w == 0) return kNone;
    const std::uint32_t m = highest(w);
    return largest_in((m << 6) | highest(mid_[m]));
  }

  // The smallest member above `r`, or kNone.
  std::int64_t above(std::uint32_t r) const noexcept {
    if (const std::uint64_t w = low_[r >> 6] & over(r); w != 0) return (r & ~63U) | lowest(w);
    const std::uint32_t r1 = r >> 6;
    if (const std::uint64_t w = mid_[r1 >> 6] & over(r1); w != 0) {
      return smallest_in((r1 & ~63U) | lowest(w));
    }
    const std::uint64_t w = top_ & over(r1 >> 6);
    if (w == 0) return kNone;
    const std::uint32_t m = lowest(w);
    return smallest_in((m << 6) | lowest(mid_[m]));
  }

 private:
  static std::uint64_t bit(std::uint32_t i) noexcept { return std::uint64_t{1} << (i & 63); }
  // The bits of a word below / above position i & 63.
  static std::uint64_t under(std::uint32_t i) noexcept { return bit(i) - 1; }
  static std::uint64_t over(std::uint32_t i) noexcept { return ~(bit(i) - 1) << 1; }
  static std::uint32_t highest(std::uint64_t w) noexcept {
    return 63U - static_cast<std::uint32_t>(std::countl_zero(w));
  }
  static std::uint32_t lowest(std::uint64_t w) noexcept {
    return static_cast<std::uint32_t>(std::countr_zero(w));
  }
  // The largest / smallest member in word `word` of the lowest level, which
  // has one.
  std::int64_t largest_in(std::uint32_t word) const noexcept {
    return (word << 6) | highest(low_[word]);
  }
  std::int64_t smallest_in(std::uint32_t word) const noexcept {
    return (word << 6) | lowest(low_[word]);
  }

  std::vector<std::uint64_t> low_;  // one bit per rank
  std::vector<std::uint64_t> mid_;  // one bit per word of low_
  std::uint64_t top_ = 0;           // one bit per word of mid_
};

}  // namespace ostrel_dat::lzss
