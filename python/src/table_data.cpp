#include "table_data.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace ostrel_dat::python {
namespace {

// The view borrows the vector's heap block, which moving the vector keeps.
std::expected<TableHandle, BinReadError> adopt(std::vector<std::uint8_t>&& payload,
                                               std::uint64_t* consumed) {
  auto view = StringTableView::parse(payload);
  if (!view) return std::unexpected(std::move(view.error()));
  if (consumed != nullptr) *consumed = view->consumed();
  auto data = std::make_shared<TableData>();
  data->payload = std::move(payload);
  data->view = std::move(*view);
  data->entries = data->view.latest_by_key();
  return data;
}

bool same_text(const Utf16Text& a, const Utf16Text& b) {
  if (std::ranges::equal(a.bytes(), b.bytes())) return true;
  // Different lone surrogates decode alike.
  return a.decode() == b.decode();
}

}  // namespace

const StringTableEntryView* TableData::find(std::uint32_t key) const noexcept {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const auto* entry, std::uint32_t k) { return entry->key() < k; });
  return it != entries.end() && (*it)->key() == key ? *it : nullptr;
}

std::expected<ParsedPayload, BinReadError> parse_payload(std::span<const std::uint8_t> payload) {
  ParsedPayload parsed;
  auto table = adopt(std::vector<std::uint8_t>(payload.begin(), payload.end()), &parsed.consumed);
  if (!table) return std::unexpected(std::move(table.error()));
  parsed.table = std::move(*table);
  return parsed;
}

std::expected<TableHandle, StringTableFileError> read_table(const DatDatabase& db,
                                                            std::uint32_t id) {
  std::vector<std::uint8_t> payload;
  if (auto fetched = db.get_file_into(id, payload); !fetched)
    return std::unexpected(StringTableFileError::fetch(id, std::move(fetched.error())));
  const std::uint64_t size = payload.size();
  std::uint64_t consumed = 0;
  auto table = adopt(std::move(payload), &consumed);
  if (!table) return std::unexpected(StringTableFileError::parse(id, size, std::move(table.error())));
  if (consumed != size) return std::unexpected(StringTableFileError::trailing_bytes(id, consumed, size));
  return std::move(*table);
}

bool same_texts(const Utf16Texts& a, const Utf16Texts& b) {
  return a.size() == b.size() && std::ranges::equal(a, b, same_text);
}

bool same_entry(const StringTableEntryView& a, const StringTableEntryView& b) {
  if (a.data_id() != b.data_id() ||
      a.is_var_name_table_worth_packing() != b.is_var_name_table_worth_packing() ||
      a.num_variables() != b.num_variables() || a.strings().size() != b.strings().size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.num_variables(); ++i)
    if (a.variable(i) != b.variable(i)) return false;
  return same_texts(a.strings(), b.strings());
}

bool same_entries(const TableData& a, const TableData& b) {
  return std::ranges::equal(a.entries, b.entries, [](const auto* x, const auto* y) {
    return x->key() == y->key() && same_entry(*x, *y);
  });
}

bool same_table(const TableData& a, const TableData& b) {
  return a.view.id() == b.view.id() && a.view.language() == b.view.language() &&
         same_entries(a, b);
}

}  // namespace ostrel_dat::python
