#include "string_table_load.hpp"

#include <algorithm>

#include "file_payload.hpp"
#include "ostrel_dat/string_table_file.hpp"

namespace ostrel_dat::cli {

std::expected<StringTable, std::string> parse_string_table(std::span<const std::uint8_t> payload) {
  auto parsed = parse_string_table_payload(payload);
  if (!parsed) return std::unexpected("not a readable string table: " + parsed.error().message());
  return std::move(parsed->table);
}

std::expected<StringTable, std::string> load_string_table(const DatDatabase& db, std::uint32_t id) {
  auto entry = db.files().find(id);
  if (entry == db.files().end()) return std::unexpected(DatError::not_found(id).message());
  auto bytes = fetch_expanded(db, entry->second);
  if (!bytes) return std::unexpected(bytes.error().message());
  return parse_string_table(*bytes);
}

std::vector<SortedEntry> sorted_entries(const StringTable& table) {
  std::vector<SortedEntry> out;
  out.reserve(table.strings.size());
  for (const auto& [key, entry] : table.strings)
    out.emplace_back(key, &entry);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace ostrel_dat::cli
