// ostrel-dat cat: one file's bytes on standard output.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "archive.hpp"
#include "cli_options.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "file_id.hpp"
#include "output.hpp"

namespace ostrel_dat::cli {
namespace {

// The ID stays text here and is parsed only when run_cat runs, after parsing has finished.
struct CatOptions {
  std::filesystem::path archive;
  std::string id;
  bool raw = false;
  bool force = false;
};

// Order of failures: a malformed ID, a terminal on standard output and an ID absent from the
// archive all give status 2; a file the archive holds but cannot give, or a failed write, gives
// status 1.
int run_cat(const CatOptions& options) {
  auto id = parse_file_id(options.id);
  if (!id) {
    report_invalid_file_id(options.id);
    return kExitUsage;
  }
  // Checked before anything is read: binary on a terminal can scramble it.
  if (!options.force && stdout_is_terminal()) {
    std::cerr << "ostrel-dat: refusing to write binary data to a terminal; redirect the output "
                 "or use --force\n";
    return kExitUsage;
  }
  auto db = open_archive(options.archive);
  if (!db) return exit_status(db.error());
  if (!all_present(*db, {*id}, options.archive)) return kExitUsage;
  // --raw takes the bytes as stored; otherwise get_file is used, which the subcommand's help says
  // expands a compressed file.
  auto bytes = options.raw ? db->get_stored_file(*id) : db->get_file(*id);
  if (!bytes) {
    std::cerr << "ostrel-dat: " << hex_id(*id) << ": " << bytes.error().message() << '\n';
    return kExitProblems;
  }
  if (!write_stdout(*bytes)) {
    std::cerr << "ostrel-dat: cannot write to standard output\n";
    return kExitProblems;
  }
  return kExitOk;
}

}  // namespace

void add_cat_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<CatOptions>();
  CLI::App* sub = app.add_subcommand(
      "cat", "Write one file's bytes to standard output (expanded if stored compressed)");
  add_archive_argument(*sub, options->archive);
  sub->add_option("ID", options->id, "File ID in hexadecimal (2300000A or 0x2300000A)")
      ->required()
      ->type_name("");
  sub->add_flag("--raw", options->raw, "The stored bytes, not expanded");
  sub->add_flag("-f,--force", options->force, "Write even when standard output is a terminal");
  sub->footer(kExitStatusHelp);
  // The callback only stores the body in `action`. Both lambdas copy the shared_ptr, so the
  // options stay alive until main runs the body after parsing.
  sub->callback([options, &action] { action = [options] { return run_cat(*options); }; });
}

}  // namespace ostrel_dat::cli
