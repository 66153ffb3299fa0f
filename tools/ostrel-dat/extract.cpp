// ostrel-dat extract: files written as DIR/<TypeName>/<ID as 8 hex digits>.bin.
//
// Names come only from the type catalogue and the identifier's hex digits, so
// no archive content reaches a path; OutputFolder keeps the file system from
// carrying a write outside DIR. Three kinds of trouble are told apart: a file
// the archive cannot give (reported, the rest go on: status 1), files that
// already exist (one summary, status 2 unless --skip-existing or --force),
// and a write that fails (one message, and extraction stops there, since the
// next write would fail the same way: status 2).
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "archive.hpp"
#include "cli_options.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "file_id.hpp"
#include "file_problems.hpp"
#include "output_folder.hpp"
#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

namespace fs = std::filesystem;

// `ids` stays text until run_extract parses it. `force` and `skip_existing` cannot both be given.
struct ExtractOptions {
  fs::path archive;
  fs::path dir;
  std::vector<std::string> ids;
  std::vector<DatFileType> types;
  bool raw = false;
  bool force = false;
  bool skip_existing = false;
};

// With neither IDs nor types, every file is selected in sorted order. Otherwise every named ID
// must be in the archive, or the result is nullopt and the status is 2. The files of the types and
// the named IDs are merged, sorted and deduplicated. For example, a type matching {5, 9} plus ID 9
// gives {5, 9}, and 9 is written once.
std::optional<std::vector<std::uint32_t>> select_ids(const DatDatabase& db,
                                                     const fs::path& archive,
                                                     const std::vector<std::uint32_t>& ids,
                                                     const std::vector<DatFileType>& types) {
  if (ids.empty() && types.empty()) return sorted_ids(db);
  if (!all_present(db, ids, archive)) return std::nullopt;
  std::vector<std::uint32_t> out = ids_of_types(db, types);
  out.insert(out.end(), ids.begin(), ids.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// error.path is relative to `dir`, and empty means `dir` itself. `started` is false only when the
// folder cannot be opened, so no "extraction stopped" is added.
void report(const fs::path& dir, const WriteError& error, bool started = true) {
  const fs::path where = error.path.empty() ? dir : dir / error.path;
  std::cerr << "ostrel-dat: " << error.what << ' ' << ops::brief(where.string()) << ": "
            << std::strerror(error.error) << (started ? "; extraction stopped\n" : "\n");
}

// `existing` counts files found before fetching and writes that reported the file already there.
// `stopped` marks a failed check or write that ended the loop.
struct Tally {
  std::size_t written = 0;
  std::size_t existing = 0;
  std::size_t damaged = 0;
  bool stopped = false;
};

int run_extract(const ExtractOptions& options) {
  auto ids = parse_file_ids(options.ids);
  // A bad ID fails before the archive is opened.
  if (!ids) return kExitUsage;
  auto db = open_archive(options.archive);
  if (!db) return exit_status(db.error());
  auto selected = select_ids(*db, options.archive, *ids, options.types);
  if (!selected) return kExitUsage;
  // The output folder is opened before any file is read, so an unusable DIR costs no archive
  // reads.
  auto out = OutputFolder::open(options.dir);
  if (!out) {
    report(options.dir, out.error(), false);
    return kExitUsage;
  }

  // With --force every file is replaced and the existence check below is skipped. Without it, a
  // write never replaces a file.
  const auto replace = options.force ? OutputFolder::Replace::Always : OutputFolder::Replace::Never;
  Tally tally;
  // Collects unreadable files under the archive's name. finish() runs once, after the loop.
  FileProblems damaged(*db, archive_name(options.archive), "ostrel-dat: ");
  for (std::uint32_t id : *selected) {
    const std::string_view folder = type_name(type_of(*db, id));
    const std::string name = hex8(id) + ".bin";
    if (!options.force) {
      // Known before the file is fetched, so a rerun skips quickly.
      auto exists = out->exists(folder, name);
      // A failed existence check is treated like a failed write: it is reported and the loop
      // stops.
      if (!exists) {
        report(options.dir, exists.error());
        tally.stopped = true;
        break;
      }
      // Counted the same with or without --skip-existing; that flag only changes the summary's
      // wording and the exit status.
      if (*exists) {
        ++tally.existing;
        continue;
      }
    }
    auto bytes = options.raw ? db->get_stored_file(id) : db->get_file(id);
    if (!bytes) {
      // A damaged file is reported and counted, and the loop goes on to the next ID.
      damaged.report(id, bytes.error().message());
      ++tally.damaged;
      continue;
    }
    auto written = out->write(folder, name, *bytes, replace);
    if (!written) {
      report(options.dir, written.error());
      tally.stopped = true;
      break;
    }
    // A false result means nothing was written because the file was there, so it counts as
    // existing, not written.
    ++(*written ? tally.written : tally.existing);
  }

  damaged.finish();
  // One summary line, for example "Extracted 3 of 5 files to out; 2 were there already, skipped".
  std::cout << "Extracted " << tally.written << " of " << selected->size() << " files to "
            << ops::brief(options.dir.string());
  if (tally.existing > 0) {
    std::cout << "; " << tally.existing << (tally.existing == 1 ? " was" : " were")
              << (options.skip_existing ? " there already, skipped"
                                        : " there already, not overwritten (use --skip-existing "
                                          "or --force)");
  }
  if (tally.damaged > 0) std::cout << "; " << tally.damaged << " could not be read";
  if (tally.stopped) std::cout << "; stopped after a write error";
  std::cout << '\n';
  // A stop or unskipped existing files give 2 before damage is considered. For example, one
  // damaged file plus one existing file without -n gives 2, not 1.
  if (tally.stopped || (tally.existing > 0 && !options.skip_existing)) return kExitUsage;
  return tally.damaged > 0 ? kExitProblems : kExitOk;
}

}  // namespace

void add_extract_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<ExtractOptions>();
  CLI::App* sub = app.add_subcommand(
      "extract",
      "Write files as DIR/<TypeName>/<ID as 8 hex digits>.bin: all of them, or those named by ID "
      "or --type");
  add_archive_argument(*sub, options->archive);
  sub->add_option("DIR", options->dir, "Output directory, created if missing")
      ->required()
      ->type_name("");
  sub->add_option("ID", options->ids, "File IDs to extract, in hexadecimal")->type_name("");
  add_type_option(*sub, options->types, "Also every file of this type (repeatable)");
  sub->add_flag("--raw", options->raw, "Write the stored bytes, not expanded");
  CLI::Option* force =
      sub->add_flag("-f,--force", options->force, "Replace files that already exist");
  // excludes(force) makes -n together with -f a parse error.
  sub->add_flag("-n,--skip-existing", options->skip_existing,
                "Leave files that already exist as they are, and succeed")
      ->excludes(force);
  sub->footer(
      "Exit status: 0 success, 1 files the archive could not give (damaged), 2 a usage error, "
      "files already there (without --skip-existing or --force), or a write that failed (which "
      "stops the extraction).\n");
  // Only stores the body; it runs after parsing completes.
  sub->callback([options, &action] { action = [options] { return run_extract(*options); }; });
}

}  // namespace ostrel_dat::cli
