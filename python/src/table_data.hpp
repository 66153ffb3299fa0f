// A parsed string table as the Python objects see it: immutable, shared by
// every object taken from it, with its entries in ascending key order.
// Everything here runs without the GIL.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/dat_error.hpp"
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

struct ParsedTable {
  TableHandle table;
  std::size_t consumed = 0;  // bytes of the payload the table took
};

// Parses a payload from its first byte; bytes after the table are allowed.
// The error is the reader's, as a BinRead DatError.
[[nodiscard]] std::expected<ParsedTable, DatError> parse_table(
    std::span<const std::uint8_t> payload);

struct TableFailure {
  DatError error;
  bool in_payload = false;  // the bytes were fetched but are no whole table
};

// Fetches the file `id` and parses it as a string table that uses every byte.
[[nodiscard]] std::expected<TableHandle, TableFailure> read_table(const DatDatabase& db,
                                                                  std::uint32_t id);

}  // namespace ostrel_dat::python
