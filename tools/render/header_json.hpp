// An archive's header and summary as JSON and as text: one schema for
// `info --json` and the viewer's /api/info, with the header's fields taken
// from the library's catalogue.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ostrel_dat/header_fields.hpp"
#include "ostrel_dat/ops/archive_summary.hpp"
#include "ostrel_dat/ops/header_check.hpp"

namespace ostrel_dat::render {

// Printable ASCII padded with NULs reads as text; anything else is nothing.
std::optional<std::string> printable_text(std::span<const std::uint8_t> bytes);

// A field's value as `info` prints it: decimal, 0x-hex (the magic followed
// by its four letters), or version_string quoted (or "hex ..." when it is
// not text).
std::string header_value_text(const DatHeader& header, const HeaderField& field);

// The header as an object of its fields in stored order: numbers, and
// version_string as {"text": printable text or null, "hex": its bytes}.
nlohmann::ordered_json header_json(const DatHeader& header);

// The catalogue: [{"name", "offset", "width", "form"}, ...], form being
// "decimal", "hex" or "bytes". The viewer lays its header table out by it.
nlohmann::ordered_json header_fields_json();

// [{"field", "value", "reason"}, ...].
nlohmann::ordered_json header_problems_json(const std::vector<ops::HeaderProblem>& problems);

// {"files", "stored_bytes", "expanded_bytes" (null when unknown), "compressed"}.
nlohmann::ordered_json type_stats_json(const ops::TypeStats& stats);

// {"kind", "file_size", "block_size", "files", "header", "header_problems",
// "types": [{"type", ...type_stats_json}], "total"}.
nlohmann::ordered_json summary_json(const ops::ArchiveSummary& summary);

}  // namespace ostrel_dat::render
