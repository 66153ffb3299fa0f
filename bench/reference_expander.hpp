// The expansion rules of compressed payloads transcribed one token and one
// byte at a time, with no fast paths: the yardstick the library's expander is
// measured against.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ostrel_dat::bench {

std::vector<std::uint8_t> reference_expand(std::span<const std::uint8_t> input);

}  // namespace ostrel_dat::bench
