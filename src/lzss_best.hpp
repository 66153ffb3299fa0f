// The best compression level: an optimal parse, the fewest bits this token
// format allows for the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "longest_match.hpp"

namespace ostrel_dat::lzss {

// Working memory, kept from one input to the next: the match finder's, the
// matches of one span, and two bytes per input byte for the parse.
struct BestScratch {
  LongestMatchFinder finder;
  std::vector<LongestMatch> matches;
  std::vector<std::uint16_t> steps;
};

// Writes the whole payload for `data` (< 4 GiB) into `out`.
void encode_best(std::span<const std::uint8_t> data, BestScratch& scratch,
                 std::vector<std::uint8_t>& out);

}  // namespace ostrel_dat::lzss
