// The subcommands. Each add_*_command registers its options on `app`; when the
// subcommand is chosen on the command line, parsing sets `action` to its body,
// which main runs once parsing is done and whose result is the exit status.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace ostrel_dat::cli {

using Action = std::function<int()>;

void add_info_command(CLI::App& app, Action& action);
void add_ls_command(CLI::App& app, Action& action);
void add_cat_command(CLI::App& app, Action& action);
void add_extract_command(CLI::App& app, Action& action);
void add_strings_command(CLI::App& app, Action& action);
void add_check_command(CLI::App& app, Action& action);
void add_types_command(CLI::App& app, Action& action);
void add_diff_command(CLI::App& app, Action& action);
void add_grep_command(CLI::App& app, Action& action);
void add_serve_command(CLI::App& app, Action& action);
// Built only with libfuse 3 (OSTREL_DAT_MOUNT).
void add_mount_command(CLI::App& app, Action& action);

}  // namespace ostrel_dat::cli
