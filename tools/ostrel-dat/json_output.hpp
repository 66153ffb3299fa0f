// JSON on standard output: pretty-printed, UTF-8 kept as is.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>

namespace ostrel_dat::cli {

// Writes `value` with two-space indentation and a final line break. Texts
// from the library are valid UTF-8; anything else would be replaced by
// U+FFFD rather than abort the output.
void write_json(std::ostream& out, const nlohmann::ordered_json& value);

// {"id": 587202570, "id_hex": "0x2300000A"} style fields for an identifier.
void put_id(nlohmann::ordered_json& object, const char* name, std::uint32_t id);

}  // namespace ostrel_dat::cli
