// File identifiers on the command line and in output: written "0x2300000A"
// (eight upper-case hex digits), read in that form or in decimal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_dat::cli {

// "0x2300000A", "0X2300000a" or "587202570"; nothing else, and nothing above
// 0xFFFFFFFF.
std::optional<std::uint32_t> parse_file_id(std::string_view text);

// Parses every argument; on the first bad one prints an error on standard
// error and returns nothing.
std::optional<std::vector<std::uint32_t>> parse_file_ids(const std::vector<std::string>& texts);

// "0x2300000A".
std::string format_file_id(std::uint32_t id);
// "2300000A": the identifier as a file name stem.
std::string hex8(std::uint32_t id);

}  // namespace ostrel_dat::cli
