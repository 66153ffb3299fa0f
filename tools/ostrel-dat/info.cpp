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
#include "cli_options.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "header_json.hpp"
#include "json_output.hpp"
#include "ostrel_dat/ops/archive_summary.hpp"
#include "text_table.hpp"

namespace ostrel_dat::cli {
namespace {

using render::Align;
using render::print_columns;

using ops::HeaderProblem;
using ops::TypeStats;

struct InfoOptions {
  std::vector<std::filesystem::path> archives;
  bool json = false;
};

// "?" stands for a total that could not be determined, such as expanded bytes whose size could not
// be read.
std::string optional_number(const std::optional<std::uint64_t>& value) {
  return value ? std::to_string(*value) : "?";
}

// Cells follow the heading order of print_type_table: name, files, stored, expanded, compressed.
std::vector<std::string> stats_row(std::string name, const TypeStats& s) {
  return {std::move(name), std::to_string(s.files), std::to_string(s.stored_bytes),
          optional_number(s.expanded_bytes), std::to_string(s.compressed)};
}

void print_type_table(const ops::ArchiveSummary& summary) {
  std::vector<std::vector<std::string>> rows;
  rows.push_back({"type", "files", "stored bytes", "expanded bytes", "compressed"});
  for (const ops::TypeRow& row : summary.types) {
    rows.push_back(stats_row(std::string(type_name(row.type)), row.stats));
  }
  // The total row closes the table after one row per type, in the order summary.types gives.
  rows.push_back(stats_row("total", summary.total));
  print_columns(std::cout, rows,
                {Align::Left, Align::Right, Align::Right, Align::Right, Align::Right});
}

std::string label(std::string_view name) {
  std::string out(name);
  // Pads a name to at least 16 columns with at least one blank after it: "magic" gets 11 spaces,
  // and a 20-character name gets one.
  out.resize(std::max<std::size_t>(out.size() + 1, 16), ' ');
  return out;
}

// The reason the header's `field` is wrong, if it is.
const HeaderProblem* problem_of(const std::vector<HeaderProblem>& problems,
                                std::string_view field) {
  // Only the first problem recorded for a field is shown next to it.
  for (const HeaderProblem& p : problems) {
    if (p.field == field) return &p;
  }
  return nullptr;
}

void print_text(const std::filesystem::path& archive, const ops::ArchiveSummary& summary) {
  const DatHeader& h = summary.header;
  std::cout << "archive     " << archive_name(archive) << '\n'
            << "kind        " << to_string(summary.kind) << '\n'
            << "file size   " << summary.file_size << " bytes";
  // The real size is printed first, and the header's figure is added only when the two disagree.
  if (h.file_size != summary.file_size) std::cout << " (header says " << h.file_size << ")";
  std::cout << '\n'
            << "block size  " << h.block_size << " bytes\n"
            << "files       " << summary.files << "\n\nheader\n";
  for (const HeaderField& field : kHeaderFields) {
    std::cout << "  " << label(field.name) << render::header_value_text(h, field);
    if (const HeaderProblem* p = problem_of(summary.header_problems, field.name)) {
      std::cout << "  (problem: " << p->reason << ')';
    }
    std::cout << '\n';
  }
  std::cout << '\n';
  print_type_table(summary);
}

nlohmann::ordered_json info_json(const std::filesystem::path& archive,
                                 const ops::ArchiveSummary& summary) {
  nlohmann::ordered_json out;
  out["archive"] = archive.string();
  out.update(render::summary_json(summary));
  return out;
}

int run_info(const InfoOptions& options) {
  // The largest status met across all archives is returned, so one failure is not hidden by later
  // successes.
  int status = kExitOk;
  auto json = nlohmann::ordered_json::array();
  bool first = true;
  for (const std::filesystem::path& archive : options.archives) {
    auto db = open_archive(archive);
    if (!db) {
      // An archive that cannot be opened raises the status, and the others are still reported.
      status = std::max(status, exit_status(db.error()));
      continue;
    }
    const ops::ArchiveSummary summary = ops::summarise_archive(*db);
    // Header problems raise the status to kExitProblems, but the archive is still summarised and
    // printed.
    if (!summary.header_problems.empty()) status = std::max(status, kExitProblems);
    if (options.json) {
      json.push_back(info_json(archive, summary));
    } else {
      // first turns false only after an archive is printed, so the blank line falls between
      // printed reports and never before the first.
      if (!first) std::cout << '\n';
      print_text(archive, summary);
    }
    first = false;
  }
  if (options.json) {
    // One archive gives its object; several give an array of them.
    if (options.archives.size() > 1) {
      render::write_json(std::cout, json);
    } else if (!json.empty()) {
      // A single archive that failed to open prints no JSON at all.
      render::write_json(std::cout, json[0]);
    }
  }
  return status;
}

}  // namespace

void add_info_command(CLI::App& app, Action& action) {
  // Shared ownership keeps the options alive after this function returns, for CLI11 to fill during
  // parsing and for the action to read afterwards.
  auto options = std::make_shared<InfoOptions>();
  CLI::App* sub = app.add_subcommand(
      "info",
      "Header fields (flagging those that disagree with the file), archive kind, block size and "
      "a per-type summary of the files");
  sub->add_option("ARCHIVE", options->archives, "The .dat archives")->required()->type_name("");
  sub->add_flag("--json", options->json,
                "Print JSON instead of text (an array of objects for several archives)");
  sub->footer(kExitStatusHelp);
  // The callback only records the action, which runs after parsing has finished.
  sub->callback([options, &action] { action = [options] { return run_info(*options); }; });
}

}  // namespace ostrel_dat::cli
