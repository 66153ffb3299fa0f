// Query parameters and path segments of API requests. Every parser returns
// the value or the message of a 400 response that names the parameter.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "serve_catalog.hpp"

namespace ostrel_dat::cli {

// A file identifier in a path, read as on the command line: hexadecimal,
// with or without 0x.
std::expected<std::uint32_t, std::string> parse_hex_id(std::string_view text);

// Up to eight hexadecimal digits, with or without 0x; empty matches all.
std::expected<IdPrefix, std::string> parse_id_prefix(std::string_view text);

// A decimal count from 0 to `max`; `text` empty gives `fallback`.
std::expected<std::uint64_t, std::string> parse_count(std::string_view name,
                                                      std::string_view text,
                                                      std::uint64_t fallback, std::uint64_t max);

// "0" or "1"; empty gives false.
std::expected<bool, std::string> parse_flag(std::string_view name, std::string_view text);

}  // namespace ostrel_dat::cli
