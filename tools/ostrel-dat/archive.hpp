// What every subcommand does with an archive: open it through the engines'
// "is this an archive" check (or explain on standard error why not), and
// name it in messages.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/ops/archive_files.hpp"

namespace ostrel_dat::cli {

using ops::ids_of_types;
using ops::sorted_ids;
using ops::type_name;
using ops::type_of;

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

// Opens the archive named on the command line through ops::open_archive;
// "-" reads all of standard input into memory first. A refusal is printed
// with the path: "ostrel-dat: PATH: not a .dat archive (a directory)".
//
// Commands that read every file in the order the files lie ask for
// read_ahead: a system call then brings the blocks of many files at once,
// into a buffer each thread keeps, and the bytes reach the engines from
// there. That is cheaper than a mapping of the archive, whose every page
// costs a fault and misses in the address translation caches, and it keeps
// a read failure a failure, where a mapped archive that another process
// truncates would kill the command with SIGBUS. No command maps.
std::expected<DatDatabase, OpenFailure> open_archive(const std::filesystem::path& path,
                                                     OpenOptions options = {});

// The archive's path as messages show it ("standard input" for "-").
std::string archive_name(const std::filesystem::path& path);

// Prints "no file 0x2300000A in ARCHIVE" for the first identifier the
// archive does not hold and returns false.
bool all_present(const DatDatabase& db, const std::vector<std::uint32_t>& ids,
                 const std::filesystem::path& path);

}  // namespace ostrel_dat::cli
