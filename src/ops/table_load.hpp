// String tables as the engines read them: through the library's loader,
// checked in place so that texts are decoded only when an engine looks at
// them. Bytes after a table's end do not hide its texts (check is what
// reports them). Why a file is not a table reads the same in every engine.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "ostrel_dat/string_table_file.hpp"

namespace ostrel_dat::ops {

// Fetches the entry's file and parses it; on failure, the archive's error
// or "not a readable string table: <parser error>". Safe to call from
// several threads on one archive.
std::expected<LoadedStringTable, std::string> load_table(const DatDatabase& db,
                                                         const DatFileEntry& entry);

// The table in `payload` (expanded bytes), borrowing them.
std::expected<StringTableView, std::string> parse_table(std::span<const std::uint8_t> payload);

}  // namespace ostrel_dat::ops
