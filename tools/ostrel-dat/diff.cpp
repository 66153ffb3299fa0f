// ostrel-dat diff: what changed between two archives (see archive_diff.hpp).
//
// The report reads like `git diff --stat` followed by the texts: one line
// per file that differs, then the string keys that differ with their old
// texts as - lines and their new ones as + lines, then a summary. Equal
// archives print nothing. The exit status is diff(1)'s.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive.hpp"
#include "archive_diff.hpp"
#include "cli_options.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "file_id.hpp"
#include "json_output.hpp"
#include "text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

// diff(1)'s statuses.
constexpr int kExitEqual = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitTrouble = 2;

struct DiffCommandOptions {
  std::filesystem::path old_archive;
  std::filesystem::path new_archive;
  std::vector<DatFileType> types;
  bool stat = false;
  bool json = false;
  unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
};

std::string pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string sizes_text(const FileDiff& f) {
  switch (f.change) {
    case FileChange::Added:
      return std::to_string(f.new_file->size) + " bytes";
    case FileChange::Removed:
      return std::to_string(f.old_file->size) + " bytes";
    case FileChange::Changed:
      return std::to_string(f.old_file->size) + " -> " + std::to_string(f.new_file->size) +
             " bytes";
    case FileChange::Metadata:
      break;
  }
  std::string fields;
  for (std::string_view field : f.fields) {
    if (!fields.empty()) fields += ", ";
    fields += field;
  }
  return fields;
}

void print_file_line(const FileDiff& f) {
  // Widths as in `ls`: CombatManeuverTable is the longest type name.
  std::cout << format_file_id(f.id) << "  " << pad(std::string(type_name(f.type)), 19) << "  "
            << pad(std::string(change_name(f.change)), 8) << "  " << sizes_text(f) << '\n';
}

std::string ids_text(const std::vector<std::uint32_t>& ids) {
  std::string out;
  for (std::uint32_t id : ids)
    out += (out.empty() ? "" : " ") + format_file_id(id);
  return out;
}

// One side of a key: its texts, then whatever else of the entry differs
// from the other side.
void print_key_side(char sign, const StringTableString& entry, const StringTableString* other) {
  for (const std::string& text : entry.strings)
    std::cout << sign << quote_for_terminal(text) << '\n';
  if (other == nullptr ? !entry.variables.empty() : entry.variables != other->variables)
    std::cout << sign << "variables " << ids_text(entry.variables) << '\n';
  if (other != nullptr && entry.data_id != other->data_id)
    std::cout << sign << "data_id " << format_file_id(entry.data_id) << '\n';
  if (other != nullptr &&
      entry.is_var_name_table_worth_packing != other->is_var_name_table_worth_packing) {
    std::cout << sign << "var_name_table_worth_packing "
              << (entry.is_var_name_table_worth_packing ? "true" : "false") << '\n';
  }
}

void print_key(const KeyDiff& k) {
  std::cout << format_file_id(k.table) << '/' << format_file_id(k.key) << '\n';
  const StringTableString* old_entry = k.old_entry ? &*k.old_entry : nullptr;
  const StringTableString* new_entry = k.new_entry ? &*k.new_entry : nullptr;
  if (old_entry != nullptr) print_key_side('-', *old_entry, new_entry);
  if (new_entry != nullptr) print_key_side('+', *new_entry, old_entry);
}

std::string count_text(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

void print_summary(const ArchiveDiff& diff) {
  const auto files = files_by_change(diff);
  std::cout << count_text(diff.files.size(), "file differs", "files differ") << ": " << files[0]
            << " added, " << files[1] << " removed, " << files[2] << " changed, " << files[3]
            << " metadata only";
  if (!diff.keys.empty()) {
    const auto keys = keys_by_change(diff);
    std::cout << "; " << count_text(diff.keys.size(), "string key differs", "string keys differ")
              << ": " << keys[0] << " added, " << keys[1] << " removed, " << keys[2] << " changed";
  }
  std::cout << '\n';
}

void print_report(const ArchiveDiff& diff, bool stat) {
  if (diff.equal()) return;
  for (const FileDiff& f : diff.files)
    print_file_line(f);
  if (!stat && !diff.keys.empty()) {
    std::cout << '\n';
    for (const KeyDiff& k : diff.keys)
      print_key(k);
  }
  std::cout << '\n';
  print_summary(diff);
}

int run_diff(const DiffCommandOptions& options) {
  auto old_db = open_archive(options.old_archive);
  if (!old_db) return kExitTrouble;
  auto new_db = open_archive(options.new_archive);
  if (!new_db) return kExitTrouble;

  DiffOptions diff_options;
  diff_options.types = options.types;
  diff_options.keys = !options.stat;
  diff_options.jobs = options.jobs;
  const ArchiveDiff diff = diff_archives(*old_db, *new_db, diff_options);

  if (options.json) {
    write_json(std::cout,
               diff_json(diff, options.old_archive.string(), options.new_archive.string()));
  } else {
    print_report(diff, options.stat);
  }
  for (const DiffProblem& p : diff.problems) {
    std::cerr << "ostrel-dat: " << (p.in_new ? options.new_archive : options.old_archive).string()
              << ": " << format_file_id(p.id) << ": " << p.message << '\n';
  }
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
  add_jobs_option(*sub, options->jobs);
  sub->footer(
      "Exit status: 0 the archives hold the same files, 1 they differ, 2 a usage error or "
      "trouble (an archive or one of its files that cannot be read).\n");
  sub->callback([options, &action] { action = [options] { return run_diff(*options); }; });
}

}  // namespace ostrel_dat::cli
