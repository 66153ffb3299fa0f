// Entry point: parses the command line, runs the chosen subcommand and turns
// parse errors into exit status 2.
#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <memory>

#include "command_line.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "help_format.hpp"

int main(int argc, char** argv) {
  using namespace ostrel_dat::cli;
  std::ios::sync_with_stdio(false);

  CLI::App app{"Look inside block-structured .dat game-data archives.", "ostrel-dat"};
  app.set_version_flag("--version", "ostrel-dat " OSTREL_DAT_VERSION);
  // Before the subcommands are added, which copy them.
  app.failure_message(failure_message);
  app.formatter(std::make_shared<HelpFormatter>());
  app.require_subcommand(1);
  Action action;
  add_info_command(app, action);
  add_ls_command(app, action);
  add_cat_command(app, action);
  add_extract_command(app, action);
  add_strings_command(app, action);
  add_check_command(app, action);
  add_types_command(app, action);
  add_diff_command(app, action);
  add_grep_command(app, action);
#ifdef OSTREL_DAT_WITH_SERVE
  add_serve_command(app, action);
#endif
#ifdef OSTREL_DAT_WITH_MOUNT
  add_mount_command(app, action);
#endif

  if (argc > 1) {
    if (auto unknown = unknown_subcommand_message(app, argv[1])) {
      std::cerr << *unknown;
      return kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version arrive here too, with a success code.
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }

  int status = kExitProblems;
  try {
    status = action();
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "ostrel-dat: " << e.what() << '\n';
    return kExitProblems;
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "ostrel-dat: cannot write to standard output\n";
    return status == kExitOk ? kExitProblems : status;
  }
  return status;
}
