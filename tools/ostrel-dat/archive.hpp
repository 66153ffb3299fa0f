// What every subcommand does with an archive: open it (or explain on standard
// error why not), list its identifiers in order, and tell their types.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"

namespace ostrel_dat::cli {

// The open archive, or nothing after printing the DatError's message; callers
// then exit with kExitUsage.
std::optional<DatDatabase> open_archive(const std::filesystem::path& path);

// The index holds no order of its own; everything the tool prints goes by
// ascending identifier so that output is the same from run to run.
std::vector<std::uint32_t> sorted_ids(const DatDatabase& db);

DatFileType file_type_of(const DatDatabase& db, std::uint32_t id);

// The type's name; "Unknown" for a value that names no type.
std::string_view type_name(DatFileType type);

// The types named by --type options (any letter case), or nothing after
// printing an error for a name that is not a type.
std::optional<std::vector<DatFileType>> parse_type_filter(const std::vector<std::string>& names);

// Identifiers of the archive whose type is one of `types`, ascending.
std::vector<std::uint32_t> ids_of_types(const DatDatabase& db,
                                        const std::vector<DatFileType>& types);

// Prints an error for the first identifier the archive does not hold and
// returns false.
bool all_present(const DatDatabase& db, const std::vector<std::uint32_t>& ids);

}  // namespace ostrel_dat::cli
