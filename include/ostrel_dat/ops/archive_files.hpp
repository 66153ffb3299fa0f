// An archive's files as the engines go through them: by ascending
// identifier, so that every result comes in the same order from run to run
// (the index holds no order of its own), and typed by the archive's kind.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"

namespace ostrel_dat::ops {

// Every identifier of the archive, ascending.
std::vector<std::uint32_t> sorted_ids(const DatDatabase& db);

// The identifiers whose type is one of `types`, ascending.
std::vector<std::uint32_t> ids_of_types(const DatDatabase& db, std::span<const DatFileType> types);

// The type of file `id` in this archive.
DatFileType type_of(const DatDatabase& db, std::uint32_t id);

// The type's name; "Unknown" for a value that names no type.
std::string_view type_name(DatFileType type);

}  // namespace ostrel_dat::ops
