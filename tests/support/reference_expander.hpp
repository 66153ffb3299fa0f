// The expansion rules of compressed payloads transcribed one token and one
// byte at a time, with no fast paths: the oracle the library's expander is
// tested, fuzzed and benchmarked against.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ostrel_dat::fixture {

// Same contract as decompress_lrs. Memory is reserved for no more than the
// input can produce, so a damaged declared size costs nothing here either.
std::vector<std::uint8_t> reference_expand(std::span<const std::uint8_t> input);

}  // namespace ostrel_dat::fixture
