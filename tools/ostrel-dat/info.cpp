// ostrel-dat info: the header, the archive kind and a per-type summary.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive.hpp"
#include "archive_summary.hpp"
#include "cli_options.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "file_id.hpp"
#include "header_check.hpp"
#include "info_json.hpp"
#include "json_output.hpp"
#include "text_escape.hpp"
#include "text_table.hpp"

namespace ostrel_dat::cli {
namespace {

struct InfoOptions {
  std::vector<std::filesystem::path> archives;
  bool json = false;
};

std::array<std::uint8_t, 4> le_bytes(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::string header_value_text(const DatHeader& h, const HeaderField& field) {
  switch (field.show) {
    case HeaderShow::Decimal:
      return std::to_string(field.value);
    case HeaderShow::VersionString:
      if (auto text = printable_text(h.version_string)) return quote_for_terminal(*text);
      return "hex " + hex_bytes(h.version_string);
    case HeaderShow::Hex:
      break;
  }
  std::string out = format_file_id(field.value);
  // The magic is four letters read as a number.
  if (field.value == h.magic && std::string_view(field.name) == "magic") {
    if (auto text = printable_text(le_bytes(h.magic))) out += "  " + quote_for_terminal(*text);
  }
  return out;
}

std::string optional_number(const std::optional<std::uint64_t>& value) {
  return value ? std::to_string(*value) : "?";
}

std::vector<std::string> stats_row(std::string name, const TypeStats& s) {
  return {std::move(name), std::to_string(s.files), std::to_string(s.stored_bytes),
          optional_number(s.expanded_bytes), std::to_string(s.compressed)};
}

void print_type_table(const std::map<std::uint32_t, TypeStats>& stats) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"type", "files", "stored bytes", "expanded bytes", "compressed"});
  TypeStats total;
  for (const auto& [value, s] : stats) {
    rows.push_back(stats_row(std::string(type_name(static_cast<DatFileType>(value))), s));
    total.add(s);
  }
  rows.push_back(stats_row("total", total));
  print_columns(std::cout, rows,
                {Align::Left, Align::Right, Align::Right, Align::Right, Align::Right});
}

std::string label(std::string_view name) {
  std::string out(name);
  out.resize(std::max<std::size_t>(out.size() + 1, 16), ' ');
  return out;
}

// The reason the header's `field` is wrong, if it is.
const HeaderProblem* problem_of(const std::vector<HeaderProblem>& problems,
                                std::string_view field) {
  for (const HeaderProblem& p : problems) {
    if (p.field == field) return &p;
  }
  return nullptr;
}

void print_text(const std::filesystem::path& archive, const DatDatabase& db,
                const std::vector<HeaderProblem>& problems) {
  const DatHeader& h = db.header();
  std::cout << "archive     " << archive_name(archive) << '\n'
            << "kind        " << to_string(db.dat_kind()) << '\n'
            << "file size   " << db.file_size() << " bytes";
  if (h.file_size != db.file_size()) std::cout << " (header says " << h.file_size << ")";
  std::cout << '\n'
            << "block size  " << h.block_size << " bytes\n"
            << "files       " << db.files().size() << "\n\nheader\n";
  for (const HeaderField& field : header_fields(h)) {
    std::cout << "  " << label(field.name) << header_value_text(h, field);
    if (const HeaderProblem* p = problem_of(problems, field.name)) {
      std::cout << "  (problem: " << p->reason << ')';
    }
    std::cout << '\n';
  }
  std::cout << '\n';
  print_type_table(stats_by_type(db));
}

nlohmann::ordered_json stats_json(const TypeStats& s) {
  nlohmann::ordered_json out;
  out["files"] = s.files;
  out["stored_bytes"] = s.stored_bytes;
  out["expanded_bytes"] = s.expanded_bytes ? nlohmann::ordered_json(*s.expanded_bytes) : nullptr;
  out["compressed"] = s.compressed;
  return out;
}

int run_info(const InfoOptions& options) {
  int status = kExitOk;
  auto json = nlohmann::ordered_json::array();
  bool first = true;
  for (const std::filesystem::path& archive : options.archives) {
    auto db = open_archive(archive);
    if (!db) {
      status = std::max(status, exit_status(db.error()));
      continue;
    }
    const std::vector<HeaderProblem> problems = header_problems(db->header(), db->file_size());
    if (!problems.empty()) status = std::max(status, kExitProblems);
    if (options.json) {
      json.push_back(info_json(archive, *db, problems));
    } else {
      if (!first) std::cout << '\n';
      print_text(archive, *db, problems);
    }
    first = false;
  }
  if (options.json) {
    // One archive gives its object; several give an array of them.
    if (options.archives.size() > 1) {
      write_json(std::cout, json);
    } else if (!json.empty()) {
      write_json(std::cout, json[0]);
    }
  }
  return status;
}

}  // namespace

nlohmann::ordered_json info_json(const std::filesystem::path& archive, const DatDatabase& db,
                                 const std::vector<HeaderProblem>& problems) {
  const DatHeader& h = db.header();
  nlohmann::ordered_json out;
  out["archive"] = archive.string();
  out["kind"] = to_string(db.dat_kind());
  out["file_size"] = db.file_size();
  out["block_size"] = h.block_size;
  out["files"] = db.files().size();
  out["header"] = header_json(h);
  out["header_problems"] = header_problems_json(problems);
  auto types = nlohmann::ordered_json::array();
  TypeStats total;
  for (const auto& [value, s] : stats_by_type(db)) {
    nlohmann::ordered_json row;
    row["type"] = type_name(static_cast<DatFileType>(value));
    row.update(stats_json(s));
    types.push_back(std::move(row));
    total.add(s);
  }
  out["types"] = std::move(types);
  out["total"] = stats_json(total);
  return out;
}

void add_info_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* sub = app.add_subcommand(
      "info",
      "Header fields (flagging those that disagree with the file), archive kind, block size and "
      "a per-type summary of the files");
  sub->add_option("ARCHIVE", options->archives, "The .dat archives")->required()->type_name("");
  sub->add_flag("--json", options->json,
                "Print JSON instead of text (an array of objects for several archives)");
  sub->footer(kExitStatusHelp);
  sub->callback([options, &action] { action = [options] { return run_info(*options); }; });
}

}  // namespace ostrel_dat::cli
