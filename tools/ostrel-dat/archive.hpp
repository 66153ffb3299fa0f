// What every subcommand does with an archive: open it (or explain on standard
// error why not), list its identifiers in order, and tell their types.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"

namespace ostrel_dat::cli {

// Why an ARCHIVE argument gave no archive. The reason has been printed.
enum class OpenFailure {
  // Unreadable, not a regular file, or not a .dat archive.
  Trouble,
  // A .dat archive whose directory cannot be read.
  Damaged,
};

// kExitUsage for Trouble, kExitProblems for Damaged. diff and grep, whose
// status 1 means something else, exit with kExitUsage for either.
int exit_status(OpenFailure failure);

// The ARCHIVE argument that stands for standard input.
inline constexpr std::string_view kStandardInput = "-";

// Opens the archive named on the command line; "-" reads all of standard
// input into memory first. Refused with a message
// naming the path: anything but a regular file (a FIFO is opened without
// blocking and then refused), a file too short to hold the header, and a
// header whose magic or root offset rules out reading it (see
// header_check.hpp). Other header problems are left to check and info.
std::expected<DatDatabase, OpenFailure> open_archive(const std::filesystem::path& path);

// The archive's path as messages show it ("standard input" for "-").
std::string archive_name(const std::filesystem::path& path);

// The index holds no order of its own; everything the tool prints goes by
// ascending identifier so that output is the same from run to run.
std::vector<std::uint32_t> sorted_ids(const DatDatabase& db);

DatFileType file_type_of(const DatDatabase& db, std::uint32_t id);

// The type's name; "Unknown" for a value that names no type.
std::string_view type_name(DatFileType type);

// Identifiers of the archive whose type is one of `types`, ascending.
std::vector<std::uint32_t> ids_of_types(const DatDatabase& db,
                                        const std::vector<DatFileType>& types);

// Prints "no file 0x2300000A in ARCHIVE" for the first identifier the
// archive does not hold and returns false.
bool all_present(const DatDatabase& db, const std::vector<std::uint32_t>& ids,
                 const std::filesystem::path& path);

}  // namespace ostrel_dat::cli
