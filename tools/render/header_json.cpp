// The header, its problems and the per-type figures as JSON and text.
#include "header_json.hpp"

#include <array>

#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/archive_files.hpp"
#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::render {
namespace {

using Json = nlohmann::ordered_json;

// The value's least significant byte comes first, so 0x44434241 gives the bytes 0x41, 0x42, 0x43,
// 0x44 in that order.
std::array<std::uint8_t, 4> le_bytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Bytes breaks out of the switch to reach the final return, so any value outside the three named
// forms also yields "bytes".
std::string_view form_name(HeaderFieldForm form) {
  switch (form) {
    case HeaderFieldForm::Decimal:
      return "decimal";
    case HeaderFieldForm::Hex:
      return "hex";
    case HeaderFieldForm::Bytes:
      break;
  }
  return "bytes";
}

}  // namespace

// Trailing NULs are dropped first, then every remaining byte must lie in 0x20..0x7E. A NUL inside
// the text, or any control or non-ASCII byte, rejects the whole field: 'v','1',0,0 gives "v1", but
// 'v',0,'1' gives nullopt. Empty or all-NUL input gives an empty string, not nullopt.
std::optional<std::string> printable_text(std::span<const std::uint8_t> bytes) {
  std::size_t length = bytes.size();
  while (length > 0 && bytes[length - 1] == 0)
    --length;
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) return std::nullopt;
    text += static_cast<char>(bytes[i]);
  }
  return text;
}

// The Hex form, and any form not named in the switch, reaches the hex_id rendering after the
// switch.
std::string header_value_text(const DatHeader& header, const HeaderField& field) {
  switch (field.form) {
    case HeaderFieldForm::Decimal:
      return std::to_string(field.number_in(header));
    case HeaderFieldForm::Bytes:
      if (auto text = printable_text(field.bytes_in(header))) {
        return ops::quote_for_terminal(*text);
      }
      return "hex " + hex_bytes(field.bytes_in(header));
    case HeaderFieldForm::Hex:
      break;
  }
  std::string out = hex_id(field.number_in(header));
  // The magic is four letters read as a number.
  if (field.number == &DatHeader::magic) {
    if (auto text = printable_text(le_bytes(header.magic))) {
      out += "  " + ops::quote_for_terminal(*text);
    }
  }
  return out;
}

// Fields are added in catalogue order, and ordered_json keeps insertion order, so the object
// follows the catalogue. Decimal and hex fields are both plain JSON numbers, because the form only
// matters for text. A bytes field carries both its printable text and its hex, so nothing is lost
// when the text is null.
Json header_json(const DatHeader& header) {
  Json out;
  for (const HeaderField& field : kHeaderFields) {
    const std::string name(field.name);
    if (field.form != HeaderFieldForm::Bytes) {
      out[name] = field.number_in(header);
      continue;
    }
    auto text = printable_text(field.bytes_in(header));
    out[name] = {{"text", text ? Json(*text) : nullptr}, {"hex", hex_bytes(field.bytes_in(header))}};
  }
  return out;
}

Json header_fields_json() {
  Json out = Json::array();
  for (const HeaderField& field : kHeaderFields) {
    out.push_back({{"name", field.name},
                   {"offset", field.offset},
                   {"width", field.width},
                   {"form", form_name(field.form)}});
  }
  return out;
}

Json header_problems_json(const std::vector<ops::HeaderProblem>& problems) {
  Json out = Json::array();
  for (const ops::HeaderProblem& p : problems) {
    out.push_back({{"field", p.field}, {"value", p.value}, {"reason", p.reason}});
  }
  return out;
}

// expanded_bytes is optional, and an absent value becomes JSON null rather than 0.
Json type_stats_json(const ops::TypeStats& stats) {
  Json out;
  out["files"] = stats.files;
  out["stored_bytes"] = stats.stored_bytes;
  out["expanded_bytes"] = stats.expanded_bytes ? Json(*stats.expanded_bytes) : nullptr;
  out["compressed"] = stats.compressed;
  return out;
}

// Each type row gets "type" first, and update then appends the stats keys after it, so "type"
// leads every row. "total" has the same stats shape without a "type" key.
Json summary_json(const ops::ArchiveSummary& summary) {
  Json out;
  out["kind"] = to_string(summary.kind);
  out["file_size"] = summary.file_size;
  out["block_size"] = summary.header.block_size;
  out["files"] = summary.files;
  out["header"] = header_json(summary.header);
  out["header_problems"] = header_problems_json(summary.header_problems);
  Json types = Json::array();
  for (const ops::TypeRow& row : summary.types) {
    Json json;
    json["type"] = ops::type_name(row.type);
    json.update(type_stats_json(row.stats));
    types.push_back(std::move(json));
  }
  out["types"] = std::move(types);
  out["total"] = type_stats_json(summary.total);
  return out;
}

}  // namespace ostrel_dat::render
