// ostrel-dat diff: what changed between two archives (see ostrel_dat/ops/archive_diff.hpp),
// as a text report (diff_report.hpp) or one JSON document. The exit status
// is diff(1)'s.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive.hpp"
#include "cli_options.hpp"
#include "commands.hpp"
#include "diff_json.hpp"
#include "diff_report.hpp"
#include "file_id.hpp"
#include "json_output.hpp"
#include "output.hpp"

namespace ostrel_dat::cli {
namespace {

// diff(1)'s statuses.
constexpr int kExitEqual = 0;
constexpr int kExitDifferent = 1;
// Trouble outranks a difference: a file that cannot be read gives 2 even when other files differ.
constexpr int kExitTrouble = 2;

// `jobs` defaults to the number of cores. It is at least 1 because hardware_concurrency may return
// 0.
struct DiffCommandOptions {
  std::filesystem::path old_archive;
  std::filesystem::path new_archive;
  std::vector<DatFileType> types;
  bool stat = false;
  bool json = false;
  ColorWhen color = ColorWhen::Auto;
  unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
};

int run_diff(const DiffCommandOptions& options) {
  // If either archive fails to open, the command returns 2 at once. This is diff(1)'s trouble
  // status, not the exit_status mapping the other subcommands use.
  auto old_db = open_archive(options.old_archive, OpenOptions{.read_ahead = true});
  if (!old_db) return kExitTrouble;
  auto new_db = open_archive(options.new_archive, OpenOptions{.read_ahead = true});
  if (!new_db) return kExitTrouble;
  // Different kinds are only a warning on standard error; the comparison goes on by ID.
  if (old_db->dat_kind() != new_db->dat_kind()) {
    // Identifiers name files of other types in another kind of archive.
    std::cerr << "ostrel-dat: warning: " << archive_name(options.old_archive)
              << " is an archive of kind " << to_string(old_db->dat_kind()) << ", "
              << archive_name(options.new_archive) << " of kind " << to_string(new_db->dat_kind())
              << "; their files are compared by ID all the same\n";
  }

  ops::DiffOptions diff_options;
  diff_options.types = options.types;
  // --stat turns off the comparison of string-table keys, since its report shows no texts.
  diff_options.keys = !options.stat;
  diff_options.jobs = options.jobs;
  const ops::ArchiveDiff diff = ops::diff_archives(*old_db, *new_db, diff_options);

  // The report goes to standard output and problems go to standard error afterwards, so redirected
  // JSON stays one parseable document.
  if (options.json) {
    render::write_json(std::cout,
                       render::diff_json(diff, options.old_archive.string(), options.new_archive.string()));
  } else {
    render::print_diff_report(std::cout, diff,
                              {.stat = options.stat, .color = color_wanted(options.color)});
  }
  for (const ops::DiffProblem& p : diff.problems) {
    // `in_new` picks which archive's path names the problem.
    std::cerr << "ostrel-dat: " << (p.in_new ? options.new_archive : options.old_archive).string()
              << ": " << hex_id(p.id) << ": " << p.message << '\n';
  }
  // Checked before equal(), so problems decide the status even when differences were found.
  if (!diff.problems.empty()) return kExitTrouble;
  return diff.equal() ? kExitEqual : kExitDifferent;
}

}  // namespace

void add_diff_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<DiffCommandOptions>();
  CLI::App* sub = app.add_subcommand(
      "diff",
      "Compare two archives: files added, removed, changed (expanded content) or with only "
      "their entry changed (metadata), and string table keys added, removed or changed");
  sub->add_option("OLD", options->old_archive, "The older .dat archive")->required()->type_name("");
  sub->add_option("NEW", options->new_archive, "The newer .dat archive")->required()->type_name("");
  sub->add_flag("--stat", options->stat, "Only the file lines and the summary, no texts");
  add_type_option(*sub, options->types, "Only files of this type (repeatable)");
  sub->add_flag("--json", options->json,
                "Print one JSON object: files, strings (with old and new texts), problems");
  add_color_option(*sub, options->color, "Colour removed and added texts");
  add_jobs_option(*sub, options->jobs);
  sub->footer(
      "Exit status: 0 the archives hold the same files, 1 they differ, 2 a usage error or "
      "trouble (an archive or one of its files that cannot be read).\n");
  // Only stores the body; main runs it after parsing, with the options kept alive by the
  // shared_ptr copies.
  sub->callback([options, &action] { action = [options] { return run_diff(*options); }; });
}

}  // namespace ostrel_dat::cli
