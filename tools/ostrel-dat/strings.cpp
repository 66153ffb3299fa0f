// ostrel-dat strings: string tables as text, or exported for spreadsheets,
// scripts and translators (see ostrel_dat/ops/string_export.hpp), written
// to standard output.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "archive.hpp"
#include "choice_option.hpp"
#include "cli_options.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "file_id.hpp"
#include "file_problems.hpp"
#include "ostrel_dat/ops/string_export.hpp"
#include "output.hpp"

namespace ostrel_dat::cli {
namespace {

using ops::StringsFormat;

// Filled in by command-line parsing; --json and --tsv are kept as separate flags and folded into
// `format` only when the command runs.
struct StringsOptions {
  std::filesystem::path archive;
  std::vector<std::string> ids;
  StringsFormat format = StringsFormat::Text;
  bool json = false;
  bool tsv = false;
  bool force = false;
};

// All checks on ids, archive and file types come before export_strings, so a usage error returns
// before anything is written to standard output.
int run_strings(StringsOptions options) {
  auto ids = parse_file_ids(options.ids);
  if (!ids) return kExitUsage;
  auto db = open_archive(options.archive, OpenOptions{.read_ahead = true});
  if (!db) return exit_status(db.error());
  if (!all_present(*db, *ids, options.archive)) return kExitUsage;
  for (std::uint32_t id : *ids) {
    const DatFileType type = type_of(*db, id);
    // Without --force, one identifier of another type stops the whole run with the usage status,
    // even when the other identifiers are string tables.
    if (type != DatFileType::StringTable && !options.force) {
      std::cerr << "ostrel-dat: " << hex_id(id) << " is a " << type_name(type)
                << ", not a string table (--force reads it as one)\n";
      return kExitUsage;
    }
  }
  // The flags exclude --format and each other, so at most one of these two lines changes the
  // format chosen by --format or left at Text.
  if (options.json) options.format = StringsFormat::Json;
  if (options.tsv) options.format = StringsFormat::Tsv;

  int status = kExitOk;
  ops::ExportOptions exporting;
  exporting.source_name = ops::source_name(options.archive);
  FileProblems problems(*db, archive_name(options.archive), "ostrel-dat: ");
  // Captures `status` and `problems` by reference; both are locals that outlive export_strings.
  // Each problem is reported against its file and turns the exit status into kExitProblems.
  exporting.on_problem = [&](const ops::ExportProblem& p) {
    problems.report(p.id, p.message);
    status = kExitProblems;
  };
  StreamSink out(std::cout);
  const ops::ExportSummary summary =
      ops::export_strings(*db, *ids, options.format, out, exporting);
  problems.finish();
  if (summary.problems > 0) {
    std::cerr << "ostrel-dat: " << archive_name(options.archive) << ": " << summary.problems
              << " of " << summary.tables + summary.problems
              << " string tables could not be read\n";
  }
  // Only the PO writer leaves texts out, so for other formats this count is zero and the status is
  // unchanged.
  if (const std::size_t left_out = summary.left_out; left_out > 0) {
    std::cerr << "ostrel-dat: " << left_out << (left_out == 1 ? " text" : " texts")
              << " left out of the PO template: a PO file cannot carry U+0000 or U+0004 (a "
                 "comment stands in place of each)\n";
    status = kExitProblems;
  }
  return status;
}

}  // namespace

void add_strings_command(CLI::App& app, Action& action) {
  // Shared, because the option bindings and the deferred action both use these options after this
  // function returns.
  auto options = std::make_shared<StringsOptions>();
  CLI::App* sub = app.add_subcommand(
      "strings", "Dump or export string tables (every one when no ID is given), by ascending ID");
  add_archive_argument(*sub, options->archive);
  sub->add_option("ID", options->ids, "String table IDs, in hexadecimal")->type_name("");
  const Choices<StringsFormat> formats{
      {"text", StringsFormat::Text}, {"tsv", StringsFormat::Tsv},     {"csv", StringsFormat::Csv},
      {"json", StringsFormat::Json}, {"jsonl", StringsFormat::Jsonl}, {"po", StringsFormat::Po}};
  CLI::Option* format =
      add_choice_option(*sub, "--format", options->format, formats,
                        "text: readable, control characters escaped; tsv: one row per text, "
                        "cells escaped as below; csv: the same rows as RFC 4180 CSV (a cell "
                        "holding a comma, \", CR or LF is quoted, \" doubled; nothing else "
                        "escaped); json: one array of tables; jsonl: one object per entry; po: a "
                        "gettext template, msgctxt \"0xTABLE/0xKEY/N\" and variables in a comment "
                        "(a text holding U+0000 or U+0004, which PO cannot carry, is left out "
                        "with a comment in its place, and the status is 1)",
                        "FORMAT");
  // --json excludes --format and --tsv excludes both, so CLI11 rejects any two of the three given
  // together.
  CLI::Option* json =
      sub->add_flag("--json", options->json, "Same as --format json")->excludes(format);
  sub->add_flag("--tsv", options->tsv, "Same as --format tsv")->excludes(json)->excludes(format);
  sub->add_flag("-f,--force", options->force,
                "Read the named files as string tables whatever their type");
  sub->footer(std::string(ops::kTsvEscapesHelp) + "\n" + kExitStatusHelp +
              "With --format po, the status is 1 also when a text was left out.\n");
  // Parsing only stores the action; run_strings runs later, when the caller invokes it, on a copy
  // of the parsed options.
  sub->callback([options, &action] { action = [options] { return run_strings(*options); }; });
}

}  // namespace ostrel_dat::cli
