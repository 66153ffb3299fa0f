// Command-line pieces that several subcommands share, so that they read and
// explain themselves the same way everywhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ostrel_dat/file_type.hpp"
#include "output.hpp"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace ostrel_dat::cli {

// A repeatable --type NAME whose values must name file types (in any letter
// case); a wrong name is a parse error and the help lists the names.
CLI::Option* add_type_option(CLI::App& sub, std::vector<DatFileType>& types,
                             const std::string& description);

// -j/--jobs N, 1 to 1024 threads; `jobs` holds the default (the number of
// cores) until given.
CLI::Option* add_jobs_option(
    CLI::App& sub, unsigned& jobs,
    const std::string& description = "Threads to use (default: the number of cores)");

// --color/--colour WHEN: auto, always or never.
CLI::Option* add_color_option(CLI::App& sub, ColorWhen& when, const std::string& what);

// The required ARCHIVE positional.
CLI::Option* add_archive_argument(CLI::App& sub, std::filesystem::path& archive);

// The exit statuses of the subcommands that read archives, for their help.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 success, 1 the archive has problems (damaged files, header fields that "
    "disagree with the file), 2 a usage error or trouble (a file that cannot be read, is not a "
    "regular file or is not a .dat archive).\n";

}  // namespace ostrel_dat::cli
