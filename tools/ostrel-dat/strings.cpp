// ostrel-dat strings: string tables as text, or exported for spreadsheets,
// scripts and translators (see string_export.hpp). Tables are read and
// written one at a time, by ascending identifier.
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
#include "string_export.hpp"
#include "shared_chains.hpp"
#include "string_table_load.hpp"
#include "text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

struct StringsOptions {
  std::filesystem::path archive;
  std::vector<std::string> ids;
  StringsFormat format = StringsFormat::Text;
  bool json = false;
  bool tsv = false;
  bool force = false;
};

// The archive's file name, fit for a one-line header.
std::string display_name(const std::filesystem::path& archive) {
  std::string name = archive.filename().string();
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return name;
}

int run_strings(StringsOptions options) {
  auto ids = parse_file_ids(options.ids);
  if (!ids) return kExitUsage;
  auto db = open_archive(options.archive);
  if (!db) return exit_status(db.error());
  if (!all_present(*db, *ids, options.archive)) return kExitUsage;
  for (std::uint32_t id : *ids) {
    const DatFileType type = file_type_of(*db, id);
    if (type != DatFileType::StringTable && !options.force) {
      std::cerr << "ostrel-dat: " << format_file_id(id) << " is a " << type_name(type)
                << ", not a string table (--force reads it as one)\n";
      return kExitUsage;
    }
  }
  std::vector<std::uint32_t> selected = *ids;
  if (selected.empty()) {
    selected = ids_of_types(*db, {DatFileType::StringTable});
  } else {
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  }
  if (options.json) options.format = StringsFormat::Json;
  if (options.tsv) options.format = StringsFormat::Tsv;

  int status = kExitOk;
  auto writer = make_strings_writer(options.format, std::cout, display_name(options.archive));
  // A table that several entries share is read once and kept for the last
  // of them.
  SharedChains<std::expected<LoadedStringTable, std::string>> tables(
      *db, selected, [](const auto& table) -> std::uint64_t {
        return table ? table->view().payload_size() : 0;
      });
  for (std::uint32_t id : selected) {
    const auto table =
        tables.get(db->files().at(id), [&] { return load_string_table(*db, id); });
    if (!*table) {
      std::cerr << "ostrel-dat: " << format_file_id(id) << ": " << table->error() << '\n';
      status = kExitProblems;
      continue;
    }
    writer->table(id, (*table)->view());
  }
  writer->finish();
  if (const std::size_t left_out = writer->left_out(); left_out > 0) {
    std::cerr << "ostrel-dat: " << left_out << (left_out == 1 ? " text" : " texts")
              << " left out of the PO template: a PO file cannot carry U+0000 or U+0004 (a "
                 "comment stands in place of each)\n";
    status = kExitProblems;
  }
  return status;
}

}  // namespace

void add_strings_command(CLI::App& app, Action& action) {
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
  CLI::Option* json =
      sub->add_flag("--json", options->json, "Same as --format json")->excludes(format);
  sub->add_flag("--tsv", options->tsv, "Same as --format tsv")->excludes(json)->excludes(format);
  sub->add_flag("-f,--force", options->force,
                "Read the named files as string tables whatever their type");
  sub->footer(std::string(kTsvEscapesHelp) + "\n" + kExitStatusHelp +
              "With --format po, the status is 1 also when a text was left out.\n");
  sub->callback([options, &action] { action = [options] { return run_strings(*options); }; });
}

}  // namespace ostrel_dat::cli
