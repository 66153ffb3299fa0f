// A parsed string table as the Python objects see it: the core's table read
// in place, owning its payload, and the entries kept for each key, shared by
// every object taken from the table. Texts stay UTF-16 in the payload until
// one is read.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/string_table_file.hpp"
#include "ostrel_dat/string_table_view.hpp"

namespace ostrel_dat::python {

struct TableData {
  explicit TableData(LoadedStringTable&& table);

  LoadedStringTable loaded;
  const StringTableView& view;  // loaded's
  // The entry kept for each key (the last one stored), ascending.
  std::vector<const StringTableEntryView*> entries;

  // The entry under `key`, or null.
  const StringTableEntryView* find(std::uint32_t key) const noexcept;
};

using TableHandle = std::shared_ptr<const TableData>;

struct ParsedPayload {
  TableHandle table;
  std::uint64_t consumed = 0;  // bytes the table used
};

// These run without the GIL.

// A copy of `payload` parsed from its first byte; bytes after the table are
// allowed.
[[nodiscard]] std::expected<ParsedPayload, BinReadError> parse_payload(
    std::span<const std::uint8_t> payload);

// Fetches file `id` and parses it as a string table that uses every byte:
// the package refuses trailing bytes.
[[nodiscard]] std::expected<TableHandle, StringTableFileError> read_table(const DatDatabase& db,
                                                                          std::uint32_t id);

// Entries compare as the library compares them, by their stored values (as
// diff does); tables by id, language and the same keys with such entries.
bool same_entries(const TableData& a, const TableData& b);
bool same_table(const TableData& a, const TableData& b);

}  // namespace ostrel_dat::python
