// The exact longest-match finder. Why the neighbours suffice: in sorted
// order, the bytes two positions agree on can only shrink as positions
// further apart in the order are compared, so no position of the window
// beyond the nearest one on either side agrees longer. Keys are cut at 17
// bytes, the longest copy; positions whose keys are equal all agree on 17.
// Zero bytes past the end of the data change the order only among bytes
// that a match cannot reach.
#include "longest_match.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ostrel_dat::lzss {
namespace {

std::uint64_t load_u64_be(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
  return v;
}

}  // namespace

void LongestMatchFinder::find(std::span<const std::uint8_t> data, std::size_t begin,
                              std::size_t count, std::vector<LongestMatch>& out) {
  const std::uint8_t* const p = data.data();
  const std::size_t size = data.size();
  const std::size_t first = begin > kMaxDistance ? begin - kMaxDistance : 0;
  const std::size_t positions = begin + count - first;

  keys_.resize(positions);
  for (std::size_t i = 0; i < positions; ++i) {
    const std::size_t pos = first + i;
    std::uint8_t padded[kMaxCopyLength] = {};
    const std::uint8_t* bytes = p + pos;
    if (size - pos < kMaxCopyLength) {
      std::memcpy(padded, bytes, size - pos);
      bytes = padded;
    }
    keys_[i] = {load_u64_be(bytes), load_u64_be(bytes + 8),
                std::uint32_t{bytes[16]} << 24 | static_cast<std::uint32_t>(i)};
  }
  std::sort(keys_.begin(), keys_.end());
  ranks_.resize(positions);
  for (std::size_t r = 0; r < positions; ++r)
    ranks_[keys_[r].index()] = static_cast<std::uint32_t>(r);

  out.assign(count, {});
  window_.reset(positions);
  for (std::size_t i = 0; i < positions; ++i) {
    const std::size_t pos = first + i;
    const std::uint32_t rank = ranks_[i];
    if (pos >= begin) {
      const std::size_t limit = std::min(kMaxCopyLength, size - pos);
      LongestMatch best;
      for (const std::int64_t neighbour : {window_.below(rank), window_.above(rank)}) {
        if (neighbour == RankSet::kNone) continue;
        const std::size_t from = first + keys_[static_cast<std::size_t>(neighbour)].index();
        const std::size_t length = match_length(p + from, p + pos, limit);
        if (length > best.length) {
          best = {static_cast<std::uint16_t>(pos - from), static_cast<std::uint8_t>(length)};
        }
      }
      if (best.length >= kMinLength) out[pos - begin] = best;
    }
    // The window of the next position: the kMaxDistance positions before it.
    window_.insert(rank);
    if (i >= kMaxDistance) window_.erase(ranks_[i - kMaxDistance]);
  }
}

}  // namespace ostrel_dat::lzss
