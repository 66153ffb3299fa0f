// The one place where the tool turns a file into a string table: fetch and
// expand (through file_payload, like every other read of the tool), then
// check it in place with StringTableView, so that texts are decoded only
// when a command looks at them. Bytes after a table's end do not hide its
// texts; `check` is what reports them. strings, grep and diff all read
// tables through here.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/string_table.hpp"
#include "ostrel_dat/string_table_view.hpp"

namespace ostrel_dat::cli {

// The table in `payload` (expanded bytes), borrowing them; on failure, why
// it is not one.
std::expected<StringTableView, std::string> parse_string_table(
    std::span<const std::uint8_t> payload);

// A table with the payload it was read from. Moving it keeps the view valid:
// the payload's buffer moves along.
class LoadedStringTable {
 public:
  LoadedStringTable(LoadedStringTable&&) noexcept = default;
  LoadedStringTable& operator=(LoadedStringTable&&) noexcept = default;
  LoadedStringTable(const LoadedStringTable&) = delete;
  LoadedStringTable& operator=(const LoadedStringTable&) = delete;

  const StringTableView& view() const noexcept { return view_; }

 private:
  friend std::expected<LoadedStringTable, std::string> load_string_table(const DatDatabase& db,
                                                                         std::uint32_t id);
  LoadedStringTable(std::vector<std::uint8_t> payload, StringTableView view)
      : payload_(std::move(payload)), view_(std::move(view)) {}

  std::vector<std::uint8_t> payload_;
  StringTableView view_;
};

// Fetches file `id` and parses it; the error says whether reading or parsing
// failed. Safe to call from several threads on one archive.
std::expected<LoadedStringTable, std::string> load_string_table(const DatDatabase& db,
                                                                std::uint32_t id);

// Equal key data: data ID, flag, variables and texts (compared as stored).
bool same_entry(const StringTableEntryView& a, const StringTableEntryView& b);

using SortedEntry = std::pair<std::uint32_t, const StringTableString*>;

// A decoded table's entries by ascending key; the parsed map has no order.
std::vector<SortedEntry> sorted_entries(const StringTable& table);

}  // namespace ostrel_dat::cli
