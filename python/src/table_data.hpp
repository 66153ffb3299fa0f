// A parsed string table as the Python objects see it: immutable, shared by
// every object taken from it, with its entries in ascending key order.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ostrel_dat/string_table.hpp"

namespace ostrel_dat::python {

struct TableData {
  StringTable table;
  // One per distinct key, ascending; the values live in `table`.
  std::vector<std::pair<std::uint32_t, const StringTableString*>> entries;

  // The value under `key`, or null.
  const StringTableString* find(std::uint32_t key) const noexcept;
};

using TableHandle = std::shared_ptr<const TableData>;

// Takes over a parsed table and orders its entries. Runs without the GIL.
TableHandle make_table_data(StringTable&& table);

}  // namespace ostrel_dat::python
