#include "table_data.hpp"

#include <algorithm>

namespace ostrel_dat::python {

TableHandle make_table_data(StringTable&& table) {
  auto data = std::make_shared<TableData>();
  data->table = std::move(table);
  data->entries.reserve(data->table.strings.size());
  for (const auto& [key, value] : data->table.strings)
    data->entries.emplace_back(key, &value);
  std::sort(data->entries.begin(), data->entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return data;
}

const StringTableString* TableData::find(std::uint32_t key) const noexcept {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const auto& entry, std::uint32_t k) { return entry.first < k; });
  return it != entries.end() && it->first == key ? it->second : nullptr;
}

}  // namespace ostrel_dat::python
