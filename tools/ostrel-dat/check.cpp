// ostrel-dat check: verifies archives through the engines' check, which
// hands problems out in identifier order whatever the number of threads;
// this prints them as text or JSON.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive.hpp"
#include "cli_options.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "file_id.hpp"
#include "header_json.hpp"
#include "json_output.hpp"
#include "ostrel_dat/ops/archive_check.hpp"
#include "output.hpp"
#include "progress_bar.hpp"

namespace ostrel_dat::cli {
namespace {

using render::write_json;

// Archives below this size are checked before a progress bar would be worth
// drawing.
constexpr std::uint64_t kProgressMinBytes = 64ULL << 20;
// How often the progress bar is redrawn.
constexpr std::chrono::milliseconds kProgressEvery{100};

struct CheckOptions {
  std::vector<std::filesystem::path> archives;
  unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
  bool json = false;
};

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

std::string problems_text(const ops::CheckSummary& s) {
  if (s.ok()) return "no problems";
  std::string out;
  if (!s.header.empty()) out = counted(s.header.size(), "header problem", "header problems");
  if (s.problems > 0) {
    if (!out.empty()) out += ", ";
    out += counted(s.problems, "problem", "problems") + " in " +
           counted(s.files_with_problems, "file", "files");
  }
  return out;
}

// A problem as a line of the text report. With several archives every line
// starts with the archive's name, as grep does with several files.
void print_problem(const std::string& prefix, const DatDatabase& db, const ops::CheckProblem& p) {
  if (!p.id) {
    std::cout << prefix << "header  " << p.message << '\n';
    return;
  }
  std::cout << prefix << hex_id(*p.id) << "  " << type_name(type_of(db, *p.id)) << "  "
            << ops::check_kind_name(p.kind) << ": " << p.message << '\n';
}

void print_summary(const std::string& prefix, const ops::CheckSummary& s) {
  std::cout << prefix << "Checked " << s.files << " files: " << s.compressed << " compressed, "
            << s.string_tables << " string tables";
  if (!s.tables_by_language.empty()) {
    std::cout << " (";
    const char* separator = "";
    for (const auto& [language, count] : s.tables_by_language) {
      std::cout << separator << "language " << language << ": " << count;
      separator = ", ";
    }
    std::cout << ')';
  }
  std::cout << "; " << problems_text(s) << '\n';
}

nlohmann::ordered_json problem_json(const DatDatabase& db, const ops::CheckProblem& p) {
  nlohmann::ordered_json problem;
  render::put_id(problem, "id", *p.id);
  problem["type"] = type_name(type_of(db, *p.id));
  problem["check"] = ops::check_kind_name(p.kind);
  problem["message"] = p.message;
  return problem;
}

nlohmann::ordered_json report_json(const std::filesystem::path& archive,
                                   const ops::CheckSummary& s, nlohmann::ordered_json problems) {
  nlohmann::ordered_json out;
  out["archive"] = archive.string();
  out["files"] = s.files;
  out["compressed"] = s.compressed;
  out["string_tables"] = s.string_tables;
  auto languages = nlohmann::ordered_json::array();
  for (const auto& [language, count] : s.tables_by_language) {
    languages.push_back({{"language", language}, {"tables", count}});
  }
  out["languages"] = std::move(languages);
  out["header_problems"] = render::header_problems_json(s.header);
  out["problems"] = std::move(problems);
  out["files_with_problems"] = s.files_with_problems;
  out["ok"] = s.ok();
  return out;
}

// Checks one archive and prints its text report, or adds its JSON report to
// `json`; returns its exit status.
int check_archive(const CheckOptions& options, const std::filesystem::path& archive,
                  nlohmann::ordered_json& json) {
  auto db = open_archive(archive, OpenOptions{.read_ahead = true});
  if (!db) return exit_status(db.error());
  const std::string prefix =
      options.archives.size() > 1 && !options.json ? archive_name(archive) + ": " : std::string();
  ops::CheckOptions check;
  check.jobs = options.jobs;
  std::optional<ProgressBar> progress;
  auto drawn = std::chrono::steady_clock::now();
  if (stderr_is_terminal() && db->file_size() >= kProgressMinBytes) {
    progress.emplace(db->files().size());
    check.progress = [&](std::size_t done, std::size_t) {
      const auto now = std::chrono::steady_clock::now();
      if (now - drawn < kProgressEvery) return;
      drawn = now;
      progress->show(done);
    };
  }
  // Header problems go with the summary in the JSON report; the text
  // report prints every problem as it comes. A progress bar holds the
  // report back until it is erased.
  auto problems = nlohmann::ordered_json::array();
  std::vector<ops::CheckProblem> held;
  const ops::CheckSummary summary = ops::check_archive(*db, check, [&](const ops::CheckProblem& p) {
    if (options.json) {
      if (p.id) problems.push_back(problem_json(*db, p));
    } else if (progress) {
      held.push_back(p);
    } else {
      print_problem(prefix, *db, p);
    }
    return true;
  });
  if (progress) progress->finish();
  if (options.json) {
    json.push_back(report_json(archive, summary, std::move(problems)));
  } else {
    for (const ops::CheckProblem& p : held)
      print_problem(prefix, *db, p);
    print_summary(prefix, summary);
  }
  return summary.ok() ? kExitOk : kExitProblems;
}

int run_check(const CheckOptions& options) {
  auto json = nlohmann::ordered_json::array();
  std::array<std::size_t, 3> by_status{};
  int status = kExitOk;
  for (const std::filesystem::path& archive : options.archives) {
    const int one = check_archive(options, archive, json);
    ++by_status[static_cast<std::size_t>(one)];
    status = std::max(status, one);
  }
  if (options.json) {
    // One archive gives its report; several give an array of them.
    if (options.archives.size() == 1) {
      if (!json.empty()) write_json(std::cout, json[0]);
    } else {
      write_json(std::cout, json);
    }
  } else if (options.archives.size() > 1) {
    std::cout << "Checked " << counted(options.archives.size(), "archive", "archives") << ": "
              << by_status[kExitOk] << " without problems, " << by_status[kExitProblems]
              << " with problems";
    if (by_status[kExitUsage] > 0) std::cout << ", " << by_status[kExitUsage] << " not readable";
    std::cout << '\n';
  }
  return status;
}

}  // namespace

void add_check_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* sub = app.add_subcommand(
      "check",
      "Verify archives: the header agrees with the file, every chain reads in full, compressed "
      "files expand to their declared size, string tables parse to their last byte and name "
      "their own ID");
  sub->add_option("ARCHIVE", options->archives, "The .dat archives")->required()->type_name("");
  add_jobs_option(*sub, options->jobs);
  sub->add_flag("--json", options->json,
                "Print a JSON report instead of text (an array of them for several archives)");
  sub->footer(kExitStatusHelp);
  sub->callback([options, &action] { action = [options] { return run_check(*options); }; });
}

}  // namespace ostrel_dat::cli
