/*
 * Collects per-type figures and header fields for summaries of an archive. stats_by_type walks
 * every directory entry once, groups the entries by file type, and sums file counts, stored bytes,
 * compressed files and declared expanded sizes. TypeStats::add merges two such totals by the same
 * rules. header_fields lists the header in display order along with how each value is shown, and
 * header_json turns that list into ordered JSON, giving the version string as both text and hex.
 */
#include "archive_summary.hpp"


#include "archive.hpp"
#include "file_payload.hpp"
#include "text_escape.hpp"

namespace ostrel_dat::cli {

void TypeStats::add(const TypeStats& other) {
  files += other.files;
  stored_bytes += other.stored_bytes;
  // An expanded total is known only while every file added has a known size; one unknown turns the
  // sum into nullopt for good.
  expanded_bytes = expanded_bytes && other.expanded_bytes
                       ? std::optional(*expanded_bytes + *other.expanded_bytes)
                       : std::nullopt;
  compressed += other.compressed;
}

std::map<std::uint32_t, TypeStats> stats_by_type(const DatDatabase& db) {
  std::map<std::uint32_t, TypeStats> stats;
  for (const auto& [id, entry] : db.files()) {
    // operator[] creates a default TypeStats the first time a type appears.
    TypeStats& s = stats[static_cast<std::uint32_t>(file_type_of(db, id))];
    s.files += 1;
    s.stored_bytes += entry.size;
    if (entry.is_compressed()) ++s.compressed;
    auto expanded = declared_size(db, entry);
    s.expanded_bytes =
        s.expanded_bytes && expanded ? std::optional(*s.expanded_bytes + *expanded) : std::nullopt;
  }
  return stats;
}

std::vector<HeaderField> header_fields(const DatHeader& h) {
  using enum HeaderShow;
  return {
      {"magic", h.magic, Hex},
      {"block_size", h.block_size, Decimal},
      {"file_size", h.file_size, Decimal},
      {"dataset", h.dataset, Decimal},
      {"subset", h.subset, Decimal},
      {"free_head", h.free_head, Hex},
      {"free_tail", h.free_tail, Hex},
      {"free_count", h.free_count, Decimal},
      {"root_offset", h.root_offset, Hex},
      {"new_lru", h.new_lru, Hex},
      {"old_lru", h.old_lru, Hex},
      {"use_lru", h.use_lru, Hex},
      {"master_map_id", h.master_map_id, Hex},
      {"engine_version", h.engine_version, Decimal},
      {"game_version", h.game_version, Decimal},
      {"version_string", 0, VersionString},
      {"version_minor", h.version_minor, Decimal},
  };
}

nlohmann::ordered_json header_json(const DatHeader& h) {
  nlohmann::ordered_json out;
  for (const HeaderField& field : header_fields(h)) {
    // Every field except the version string is written as its number; the Hex or Decimal choice
    // has no effect on the JSON.
    if (field.show != HeaderShow::VersionString) {
      out[field.name] = field.value;
      continue;
    }
    auto text = printable_text(h.version_string);
    // "text" is null when the bytes are not printable, while "hex" is always present.
    out[field.name] = {{"text", text ? nlohmann::ordered_json(*text) : nullptr},
                       {"hex", hex_bytes(h.version_string)}};
  }
  return out;
}

std::optional<std::string> printable_text(std::span<const std::uint8_t> bytes) {
  // Trailing zero bytes are dropped. Any other byte outside 0x20..0x7E makes the whole field
  // unprintable. {'1','.','0',0,0} gives "1.0", but {'a',0,'b'} gives nullopt because its inner
  // zero stays. All zeros gives an empty string.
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

}  // namespace ostrel_dat::cli
