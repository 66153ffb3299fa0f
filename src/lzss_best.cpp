// The best level, by dynamic programming over positions: the cheapest way to
// reach position i + 1 is a literal from i, and to reach i + l a copy of l
// bytes from i, for every l up to the longest match at i. A copy costs the
// same whatever its distance and a shorter copy of the same bytes is always
// at hand, so the longest match per position is all the parse needs, and the
// finder gives it exactly: no parse of the input takes fewer bits.
//
// The costs of the next 17 positions live in a small ring; each position
// keeps the token that reaches it most cheaply, as a 16-bit step: 0 for a
// literal, else distance << 4 | (length - 2) (a distance is never 0).
// Walking the steps back from the end gives the parse backwards; it is turned
// around in the same array, each step moved to where its token starts.
#include "lzss_best.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "lzss_tokens.hpp"

namespace ostrel_dat::lzss {
namespace {

constexpr std::size_t kRing = 32;  // a power of two above kMaxCopyLength
constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint16_t kLiteralStep = 0;

std::size_t step_length(std::uint16_t step) noexcept {
  return step == kLiteralStep ? 1 : (step & 0x0FU) + kMinLength;
}

// Fills steps[1, size] with the last token of a cheapest parse of each prefix.
void parse(std::span<const std::uint8_t> data, BestScratch& scratch) {
  const std::size_t size = data.size();
  std::vector<std::uint16_t>& steps = scratch.steps;
  steps.assign(size + 1, kLiteralStep);
  std::array<std::uint64_t, kRing> cost;
  cost.fill(kUnreached);
  cost[0] = 0;
  for (std::size_t begin = 0; begin < size; begin += LongestMatchFinder::kMaxSpan) {
    const std::size_t count = std::min(LongestMatchFinder::kMaxSpan, size - begin);
    scratch.finder.find(data, begin, count, scratch.matches);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t pos = begin + k;
      const std::uint64_t here = std::exchange(cost[pos % kRing], kUnreached);
      if (here + kLiteralBits < cost[(pos + 1) % kRing]) {
        cost[(pos + 1) % kRing] = here + kLiteralBits;
        steps[pos + 1] = kLiteralStep;
      }
      const LongestMatch match = scratch.matches[k];
      const std::uint64_t by_copy = here + kCopyBits;
      for (std::size_t length = kMinLength; length <= match.length; ++length) {
        if (by_copy < cost[(pos + length) % kRing]) {
          cost[(pos + length) % kRing] = by_copy;
          steps[pos + length] =
              static_cast<std::uint16_t>(std::size_t{match.distance} << 4 | (length - kMinLength));
        }
      }
    }
  }
}

}  // namespace

void encode_best(std::span<const std::uint8_t> data, BestScratch& scratch,
                 std::vector<std::uint8_t>& out) {
  parse(data, scratch);
  std::vector<std::uint16_t>& steps = scratch.steps;
  // Backwards from the end: the step that reaches `pos` moves to where its
  // token starts, which is the next position to read.
  std::size_t pos = data.size();
  std::uint16_t step = steps[pos];
  while (pos > 0) {
    pos -= step_length(step);
    step = std::exchange(steps[pos], step);
  }

  TokenWriter tokens(out, data.size());
  for (pos = 0; pos < data.size();) {
    step = steps[pos];
    if (step == kLiteralStep) {
      tokens.literal(data[pos++]);
    } else {
      tokens.copy(step >> 4, step_length(step));
      pos += step_length(step);
    }
  }
  tokens.finish();
}

}  // namespace ostrel_dat::lzss
