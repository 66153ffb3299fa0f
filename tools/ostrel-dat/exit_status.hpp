// The tool's exit statuses, the same for every subcommand.
#pragma once

namespace ostrel_dat::cli {

inline constexpr int kExitOk = 0;
// The archive opened but something in it is damaged (or, for extract, a file
// could not be written).
inline constexpr int kExitProblems = 1;
// A bad command line, an unknown identifier or type, or an archive that
// cannot be opened at all.
inline constexpr int kExitUsage = 2;

}  // namespace ostrel_dat::cli
