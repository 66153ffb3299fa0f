// What `info` and the viewer's overview show of an archive: the header's
// fields in stored order and the files counted and sized per type.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat::cli {

struct TypeStats {
  std::uint64_t files = 0;
  std::uint64_t stored_bytes = 0;
  // The sizes compressed files declare in their first four bytes; unknown
  // once one of them cannot be read.
  std::optional<std::uint64_t> expanded_bytes = 0;
  std::uint64_t compressed = 0;

  void add(const TypeStats& other);
};

// Keyed by the type's value, which orders the table like the type catalogue.
// Costs one block read per compressed file, not an expansion.
std::map<std::uint32_t, TypeStats> stats_by_type(const DatDatabase& db);

enum class HeaderShow { Decimal, Hex, VersionString };

// The header in stored order. Offsets and identifiers read best in hex;
// version_string is 16 bytes, not a number, and is shown on its own terms.
struct HeaderField {
  const char* name;
  std::uint32_t value;
  HeaderShow show;
};

std::vector<HeaderField> header_fields(const DatHeader& h);

// The header as `info --json` writes it: numbers, and version_string as
// {"text": printable text or null, "hex": its bytes}.
nlohmann::ordered_json header_json(const DatHeader& h);

// Printable ASCII padded with NULs reads as text; anything else is nothing.
std::optional<std::string> printable_text(std::span<const std::uint8_t> bytes);

}  // namespace ostrel_dat::cli
