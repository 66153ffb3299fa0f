// The longest match of every position, exactly: of all earlier positions at
// most kMaxDistance back, one whose bytes agree longest with the position's
// own (up to 17), found without a search that grows with the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lzss_tokens.hpp"
#include "rank_set.hpp"

namespace ostrel_dat::lzss {

struct LongestMatch {
  std::uint16_t distance = 0;
  std::uint8_t length = 0;  // 0 when no earlier bytes agree on kMinLength or more
};

// Sorts the positions of a span, with the window before it, by their next
// 17 bytes; the earlier positions that agree longest with a position are then
// its nearest neighbours in that order among the positions of its window,
// which a RankSet tracks as the window slides along the input.
class LongestMatchFinder {
 public:
  // The most positions one call takes.
  static constexpr std::size_t kMaxSpan = RankSet::kCapacity - kMaxDistance;

  // The longest match of each position in [begin, begin + count) of `data`
  // into out[0, count), where count <= kMaxSpan. Matches may reach back
  // before `begin` and run on past begin + count.
  void find(std::span<const std::uint8_t> data, std::size_t begin, std::size_t count,
            std::vector<LongestMatch>& out);

 private:
  // A position's next 17 bytes, big-endian so that integers compare as the
  // bytes do, zero past the end of the data; ties go by position.
  struct Key {
    std::uint64_t head;
    std::uint64_t middle;
    std::uint32_t last_and_index;  // byte 16 in the top 8 bits, the index below

    std::uint32_t index() const noexcept { return last_and_index & 0xFFFFFFU; }
    friend bool operator<(const Key& a, const Key& b) noexcept {
      if (a.head != b.head) return a.head < b.head;
      if (a.middle != b.middle) return a.middle < b.middle;
      return a.last_and_index < b.last_and_index;
    }
  };

  std::vector<Key> keys_;             // by rank
  std::vector<std::uint32_t> ranks_;  // by index (position - first position)
  RankSet window_;
};

}  // namespace ostrel_dat::lzss
