#include "table_data.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ostrel_dat/byte_cursor.hpp"

namespace ostrel_dat::python {
namespace {

TableHandle sorted(StringTable&& table) {
  auto data = std::make_shared<TableData>();
  data->table = std::move(table);
  data->entries.reserve(data->table.strings.size());
  for (const auto& [key, value] : data->table.strings)
    data->entries.emplace_back(key, &value);
  std::sort(data->entries.begin(), data->entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return data;
}

std::string hex_id(std::uint32_t id) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

}  // namespace

const StringTableString* TableData::find(std::uint32_t key) const noexcept {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const auto& entry, std::uint32_t k) { return entry.first < k; });
  return it != entries.end() && it->first == key ? it->second : nullptr;
}

std::expected<ParsedTable, DatError> parse_table(std::span<const std::uint8_t> payload) {
  ByteCursor cursor(payload);
  auto table = StringTable::read(cursor);
  if (!table) return std::unexpected(DatError(std::move(table.error())));
  return ParsedTable{sorted(std::move(*table)), cursor.position()};
}

std::expected<TableHandle, TableFailure> read_table(const DatDatabase& db, std::uint32_t id) {
  auto payload = db.get_file(id);
  if (!payload) return std::unexpected(TableFailure{std::move(payload.error()), false});
  auto parsed = parse_table(*payload);
  if (!parsed) return std::unexpected(TableFailure{std::move(parsed.error()), true});
  if (parsed->consumed != payload->size()) {
    return std::unexpected(TableFailure{
        DatError::corruption("string table " + hex_id(id) + " ends at byte " +
                             std::to_string(parsed->consumed) + " of its " +
                             std::to_string(payload->size()) + "-byte payload"),
        true});
  }
  return std::move(parsed->table);
}

}  // namespace ostrel_dat::python
