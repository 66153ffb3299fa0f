/*
 * Builds the shared TableData and answers key lookups and equality over it. Members initialize in
 * declaration order, loaded then view then entries, and that order is required: view refers into
 * loaded, and entries is taken from view. parse_payload copies its bytes and reports how many the
 * table consumed. read_table loads from the database with trailing bytes refused.
 */
#include "table_data.hpp"

#include <algorithm>
#include <utility>

namespace ostrel_dat::python {

TableData::TableData(LoadedStringTable&& table)
    : loaded(std::move(table)), view(loaded.view()), entries(view.latest_by_key()) {}

const StringTableEntryView* TableData::find(std::uint32_t key) const noexcept {
  // Binary search relies on entries ascending by key. Given keys 2, 5, 9: searching 5 lands on 5
  // and returns it; searching 6 lands on 9, which is unequal, so null.
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const auto* entry, std::uint32_t k) { return entry->key() < k; });
  return it != entries.end() && (*it)->key() == key ? *it : nullptr;
}

std::expected<ParsedPayload, BinReadError> parse_payload(std::span<const std::uint8_t> payload) {
  auto table = LoadedStringTable::parse(std::vector<std::uint8_t>(payload.begin(), payload.end()));
  if (!table) return std::unexpected(std::move(table.error()));
  // consumed is read before *table is moved into TableData.
  const std::uint64_t consumed = table->view().consumed();
  return ParsedPayload{std::make_shared<const TableData>(std::move(*table)), consumed};
}

std::expected<TableHandle, StringTableFileError> read_table(const DatDatabase& db,
                                                            std::uint32_t id) {
  auto table = load_string_table(db, id, TrailingBytes::Refuse);
  if (!table) return std::unexpected(std::move(table.error()));
  return std::make_shared<const TableData>(std::move(*table));
}

bool same_entries(const TableData& a, const TableData& b) {
  return std::ranges::equal(a.entries, b.entries, [](const auto* x, const auto* y) {
    return x->key() == y->key() && same_stored_entry(*x, *y);
  });
}

bool same_table(const TableData& a, const TableData& b) {
  return a.view.id() == b.view.id() && a.view.language() == b.view.language() &&
         same_entries(a, b);
}

}  // namespace ostrel_dat::python
