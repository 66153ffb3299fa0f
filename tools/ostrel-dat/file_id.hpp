// File identifiers on the command line and in output. Identifiers are
// hexadecimal everywhere in listings, extracted file names and messages, so
// the command line reads them the same way: "2300000A" or "0x2300000A", any
// letter case. Decimal needs a '#' in front ("#587202570"), so that a
// number such as 10000000 can only mean one thing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_dat/hex.hpp"

namespace ostrel_dat::cli {

// The identifier written in `text`; nothing for anything else, including
// values above 0xFFFFFFFF, signs and blanks.
std::optional<std::uint32_t> parse_file_id(std::string_view text);

// Parses every argument; on the first bad one prints an error on standard
// error and returns nothing.
std::optional<std::vector<std::uint32_t>> parse_file_ids(const std::vector<std::string>& texts);

// Prints the error for an argument that is not an identifier.
void report_invalid_file_id(std::string_view text);

}  // namespace ostrel_dat::cli
