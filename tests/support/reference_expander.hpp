// The expansion rules of compressed payloads transcribed one token and one
// byte at a time, with no fast paths: the oracle the library's expander is
// tested, fuzzed and benchmarked against.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace ostrel_dat::fixture {

// Same contract as decompress_lrs. Memory is reserved for no more than the
// input can produce, so a damaged declared size costs nothing here either.
std::vector<std::uint8_t> reference_expand(std::span<const std::uint8_t> input);

// The same rules made strict, for checking what an encoder writes: anything a
// correct encoder never produces (no size header, a distance of 0 or reaching
// before the start, a copy cut by the declared size, a token cut short, input
// left over, fewer bytes than declared) is an error naming it.
std::expected<std::vector<std::uint8_t>, std::string> reference_expand_strict(
    std::span<const std::uint8_t> input);

}  // namespace ostrel_dat::fixture
