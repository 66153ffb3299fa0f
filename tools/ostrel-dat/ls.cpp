// ostrel-dat ls: one line (or JSON object) per file, by ascending identifier.
#include <CLI/CLI.hpp>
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
#include "text_table.hpp"

namespace ostrel_dat::cli {
namespace {

struct LsOptions {
  std::filesystem::path archive;
  std::vector<std::string> types;
  bool json = false;
};

std::vector<std::string> entry_row(const DatDatabase& db, const DatFileEntry& entry) {
  return {format_file_id(entry.id),        std::string(type_name(file_type_of(db, entry.id))),
          std::to_string(entry.size),      entry.is_compressed() ? "C" : "-",
          format_file_id(entry.bit_flags), std::to_string(entry.timestamp)};
}

nlohmann::ordered_json entry_json(const DatDatabase& db, const DatFileEntry& entry) {
  nlohmann::ordered_json out;
  put_id(out, "id", entry.id);
  out["type"] = type_name(file_type_of(db, entry.id));
  out["size"] = entry.size;
  out["compressed"] = entry.is_compressed();
  out["flags"] = entry.bit_flags;
  out["timestamp"] = entry.timestamp;
  out["version"] = entry.version;
  out["offset"] = entry.offset;
  return out;
}

int run_ls(const LsOptions& options) {
  auto types = parse_type_filter(options.types);
  if (!types) return kExitUsage;
  auto db = open_archive(options.archive);
  if (!db) return kExitUsage;
  const std::vector<std::uint32_t> ids =
      types->empty() ? sorted_ids(*db) : ids_of_types(*db, *types);

  if (options.json) {
    auto out = nlohmann::ordered_json::array();
    for (std::uint32_t id : ids)
      out.push_back(entry_json(*db, db->files().at(id)));
    write_json(std::cout, out);
    return kExitOk;
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(ids.size());
  for (std::uint32_t id : ids)
    rows.push_back(entry_row(*db, db->files().at(id)));
  print_columns(std::cout, rows,
                {Align::Left, Align::Left, Align::Right, Align::Left, Align::Left, Align::Right});
  return kExitOk;
}

}  // namespace

void add_ls_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<LsOptions>();
  CLI::App* sub = app.add_subcommand(
      "ls",
      "List the files by identifier: ID, type, stored size, compressed (C), raw flags, timestamp");
  sub->add_option("ARCHIVE", options->archive, "The .dat archive")->required();
  sub->add_option("--type", options->types, "Only files of this type (repeatable), e.g. Texture")
      ->type_name("NAME")
      ->allow_extra_args(false);
  sub->add_flag("--json", options->json, "Print a JSON array of objects instead of text");
  sub->callback([options, &action] { action = [options] { return run_ls(*options); }; });
}

}  // namespace ostrel_dat::cli
