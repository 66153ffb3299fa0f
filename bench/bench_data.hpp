// Deterministic inputs for the benchmarks: byte streams of known character
// for the expander and string tables in several scripts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ostrel_dat::bench {

using Bytes = std::vector<std::uint8_t>;

// Prose-like text over a small vocabulary: compresses with short copies and
// frequent literals, as string tables and scripts do.
Bytes text_like(std::size_t size, std::uint32_t seed);
// Uniform random bytes: an encoder can only emit literals.
Bytes incompressible(std::size_t size, std::uint32_t seed);
// Runs of one byte, hundreds to thousands long: distance-1 copies.
Bytes long_runs(std::size_t size, std::uint32_t seed);
// Stretches repeating a pattern of 2 to 8 bytes: short-distance copies that
// overlap their own output.
Bytes short_period(std::size_t size, std::uint32_t seed);

enum class Script { Ascii, Accented, Cjk, SurrogatePairs };
std::string_view script_name(Script script);

// A string table payload of about `size` bytes whose texts are written in
// `script`: entries with one to three variants of a few to a hundred and
// more characters, and a few variables.
Bytes string_table_payload(Script script, std::size_t size, std::uint32_t seed);

}  // namespace ostrel_dat::bench
