// The one place the C API meets the library's string table types: a table
// fetched from an archive or parsed from bytes, turned into the C handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "c_api/handles.hpp"
#include "c_api/string_table_handle.hpp"

namespace ostrel_dat::c_api {

using TableHandle = std::unique_ptr<ostrel_dat_string_table>;

// Fetches file `id` and reads it as a table that must end where its payload
// does. A failed fetch keeps its DatError; a payload that is no table, and
// bytes after the table, are BinRead errors at their position in the payload.
std::expected<TableHandle, ostrel_dat_error> read_table(const DatDatabase& db, std::uint32_t id);

// Reads the table at the start of `bytes`; bytes after it are allowed, and
// *consumed receives how many the table occupies.
std::expected<TableHandle, ostrel_dat_error> parse_table(std::span<const std::uint8_t> bytes,
                                                         std::size_t& consumed);

}  // namespace ostrel_dat::c_api
