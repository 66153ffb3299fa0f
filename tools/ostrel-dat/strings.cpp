// ostrel-dat strings: string tables as text, tab-separated rows or JSON.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "archive.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "file_id.hpp"
#include "json_output.hpp"
#include "ostrel_dat/string_table_file.hpp"
#include "text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

struct StringsOptions {
  std::filesystem::path archive;
  std::vector<std::string> ids;
  bool json = false;
  bool tsv = false;
};

// The table's entries by ascending key; the parsed map has no order.
std::vector<std::pair<std::uint32_t, const StringTableString*>> sorted_entries(
    const StringTable& table) {
  std::vector<std::pair<std::uint32_t, const StringTableString*>> out;
  out.reserve(table.strings.size());
  for (const auto& [key, entry] : table.strings)
    out.emplace_back(key, &entry);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::string joined_ids(const std::vector<std::uint32_t>& values, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += separator;
    out += format_file_id(values[i]);
  }
  return out;
}

void print_text(const StringTable& table, std::uint32_t id, bool first) {
  if (!first) std::cout << '\n';
  std::cout << format_file_id(id) << "  language " << table.language << "  " << table.strings.size()
            << (table.strings.size() == 1 ? " entry" : " entries");
  if (table.id != id) std::cout << "  (the table names itself " << format_file_id(table.id) << ")";
  std::cout << '\n';
  for (const auto& [key, entry] : sorted_entries(table)) {
    std::cout << "  " << format_file_id(key) << "  data_id " << format_file_id(entry->data_id);
    if (!entry->variables.empty()) std::cout << "  variables " << joined_ids(entry->variables, " ");
    std::cout << '\n';
    for (const std::string& text : entry->strings) {
      std::cout << "    " << quote_for_terminal(text) << '\n';
    }
  }
}

constexpr const char* kTsvHeader = "table_id\tlanguage\tkey\tdata_id\tvariant\ttext\tvariables";

// One row per text, so that each text gets a cell of its own; an entry
// without texts still gets a row.
void print_tsv(const StringTable& table, std::uint32_t id) {
  for (const auto& [key, entry] : sorted_entries(table)) {
    const std::string prefix = format_file_id(id) + '\t' + std::to_string(table.language) + '\t' +
                               format_file_id(key) + '\t' + format_file_id(entry->data_id) + '\t';
    const std::string variables = joined_ids(entry->variables, " ");
    if (entry->strings.empty()) std::cout << prefix << "\t\t" << variables << '\n';
    for (std::size_t i = 0; i < entry->strings.size(); ++i) {
      std::cout << prefix << i << '\t' << escape_tsv_cell(entry->strings[i]) << '\t' << variables
                << '\n';
    }
  }
}

nlohmann::ordered_json table_json(const StringTable& table, std::uint32_t id) {
  nlohmann::ordered_json out;
  put_id(out, "id", id);
  if (table.id != id) put_id(out, "stored_id", table.id);
  out["language"] = table.language;
  auto entries = nlohmann::ordered_json::array();
  for (const auto& [key, entry] : sorted_entries(table)) {
    nlohmann::ordered_json e;
    put_id(e, "key", key);
    put_id(e, "data_id", entry->data_id);
    e["strings"] = entry->strings;
    e["variables"] = entry->variables;
    e["var_name_table_worth_packing"] = entry->is_var_name_table_worth_packing;
    entries.push_back(std::move(e));
  }
  out["entries"] = std::move(entries);
  return out;
}

int run_strings(const StringsOptions& options) {
  auto ids = parse_file_ids(options.ids);
  if (!ids) return kExitUsage;
  auto db = open_archive(options.archive);
  if (!db) return kExitUsage;
  if (!all_present(*db, *ids)) return kExitUsage;
  std::vector<std::uint32_t> selected =
      ids->empty() ? ids_of_types(*db, {DatFileType::StringTable}) : *ids;

  int status = kExitOk;
  auto json = nlohmann::ordered_json::array();
  if (options.tsv) std::cout << kTsvHeader << '\n';
  bool first = true;
  for (std::uint32_t id : selected) {
    auto parsed = read_string_table_file(*db, id);
    if (!parsed) {
      const StringTableFileError& error = parsed.error();
      std::cerr << "ostrel-dat: " << format_file_id(id) << ": ";
      if (error.step() == StringTableFileStep::Fetch) {
        std::cerr << error.fetch_error()->message() << '\n';
      } else {
        std::cerr << "not a readable string table: " << error.parse_error()->message() << '\n';
      }
      status = kExitProblems;
      continue;
    }
    if (options.json) {
      json.push_back(table_json(parsed->table, id));
    } else if (options.tsv) {
      print_tsv(parsed->table, id);
    } else {
      print_text(parsed->table, id, first);
    }
    first = false;
  }
  if (options.json) write_json(std::cout, json);
  return status;
}

}  // namespace

void add_strings_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<StringsOptions>();
  CLI::App* sub = app.add_subcommand(
      "strings", "Dump string tables (every one when no ID is given): keys, data IDs, texts");
  sub->add_option("ARCHIVE", options->archive, "The .dat archive")->required();
  sub->add_option("ID", options->ids, "String table IDs, hexadecimal (0x2300000A) or decimal");
  CLI::Option* json = sub->add_flag("--json", options->json, "Print JSON with UTF-8 texts");
  sub->add_flag("--tsv", options->tsv,
                "Tab-separated rows, one per text, for spreadsheets (\\t \\n \\r \\\\ escaped)")
      ->excludes(json);
  sub->callback([options, &action] { action = [options] { return run_strings(*options); }; });
}

}  // namespace ostrel_dat::cli
