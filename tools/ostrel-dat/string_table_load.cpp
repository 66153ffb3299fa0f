/*
 * Turns an archive file into a string table without decoding its texts: load_string_table finds
 * the id, fetches and expands its bytes, and passes them to parse_string_table, which prefixes any
 * parser error with "not a readable string table: ". The expanded bytes and the view over them are
 * returned together in LoadedStringTable, so the view's borrowed span stays valid after this call
 * returns. same_entry compares two entry views, and sorted_entries puts a decoded table's map in
 * key order.
 */
#include "string_table_load.hpp"

#include <algorithm>

#include "file_payload.hpp"

namespace ostrel_dat::cli {

std::expected<StringTableView, std::string> parse_string_table(
    std::span<const std::uint8_t> payload) {
  auto parsed = StringTableView::parse(payload);
  if (!parsed) {
    std::string message = "not a readable string table: ";
    message += parsed.error().message();
    return std::unexpected(std::move(message));
  }
  return std::move(*parsed);
}

std::expected<LoadedStringTable, std::string> load_string_table(const DatDatabase& db,
                                                                std::uint32_t id) {
  auto entry = db.files().find(id);
  if (entry == db.files().end()) return std::unexpected(DatError::not_found(id).message());
  auto bytes = fetch_expanded(db, entry->second);
  if (!bytes) return std::unexpected(bytes.error().message());
  auto view = parse_string_table(*bytes);
  if (!view) return std::unexpected(std::move(view.error()));
  return LoadedStringTable(std::move(*bytes), std::move(*view));
}

bool same_entry(const StringTableEntryView& a, const StringTableEntryView& b) {
  if (a.data_id() != b.data_id() ||
      a.is_var_name_table_worth_packing() != b.is_var_name_table_worth_packing() ||
      a.num_variables() != b.num_variables() || a.strings().size() != b.strings().size()) {
    return false;
  }
  // The sizes were checked equal above, so indexing b with a's count stays in range.
  for (std::size_t i = 0; i < a.num_variables(); ++i) {
    if (a.variable(i) != b.variable(i)) return false;
  }
  const Utf16Texts a_texts = a.strings();
  const Utf16Texts b_texts = b.strings();
  // std::equal with three iterators reads b only as far as a's end, which is safe because the text
  // counts already matched.
  return std::equal(a_texts.begin(), a_texts.end(), b_texts.begin(),
                    [](const Utf16Text& x, const Utf16Text& y) {
                      return std::ranges::equal(x.bytes(), y.bytes());
                    });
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
