// ostrel-dat check: verifies archives, each file on several threads.
//
// The threads share one open archive, whose reads are positioned and touch
// no shared state. Each writes only the result slot of the file it took, and
// the report is printed from the slots in identifier order afterwards, so the
// output does not depend on the number of threads or on their timing.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive.hpp"
#include "cli_options.hpp"
#include "commands.hpp"
#include "expansion_budget.hpp"
#include "exit_status.hpp"
#include "file_check.hpp"
#include "file_id.hpp"
#include "header_check.hpp"
#include "json_output.hpp"
#include "output.hpp"
#include "progress_bar.hpp"
#include "shared_chains.hpp"

namespace ostrel_dat::cli {
namespace {

// Archives below this size are checked before a progress bar would be worth
// drawing.
constexpr std::uint64_t kProgressMinBytes = 64ULL << 20;

struct CheckOptions {
  std::vector<std::filesystem::path> archives;
  unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
  bool json = false;
};

// What the workers share: the budget, and the chains several entries point
// at, each read and expanded once.
struct CheckState {
  const DatDatabase& db;
  ExpansionBudget budget;
  SharedChains<ChainCheck> chains;

  CheckState(const DatDatabase& archive, const std::vector<std::uint32_t>& ids)
      : db(archive), chains(archive, ids, [](const ChainCheck& c) {
          return c.payload ? c.payload->size() : 0;
        }) {}
};

FileCheck check_one(CheckState& state, std::uint32_t id) {
  try {
    const DatFileEntry& entry = state.db.files().at(id);
    const auto lease = state.budget.acquire(fetch_cost(state.db, entry));
    const auto chain = state.chains.get(entry, [&] { return check_chain(state.db, entry); });
    return check_file(entry, file_type_of(state.db, id), *chain);
  } catch (const std::exception& e) {
    // An exception must not escape a worker thread; report it as this file's.
    FileCheck failed;
    failed.problems.push_back({"internal", e.what()});
    return failed;
  }
}

std::vector<FileCheck> check_all(const DatDatabase& db, const std::vector<std::uint32_t>& ids,
                                 unsigned jobs, const std::optional<ProgressBar>& progress) {
  std::vector<FileCheck> results(ids.size());
  CheckState state(db, ids);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < ids.size(); i = next.fetch_add(1)) {
      results[i] = check_one(state, ids[i]);
      done.fetch_add(1);
    }
  };
  const std::size_t threads = std::min<std::size_t>(jobs, ids.size());
  {
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t)
      workers.emplace_back(work);
    if (progress) {
      while (done.load() < ids.size()) {
        progress->show(done.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
  }
  if (progress) progress->finish();
  return results;
}

struct Summary {
  std::size_t files = 0;
  std::size_t compressed = 0;
  std::size_t string_tables = 0;
  std::map<std::uint32_t, std::size_t> tables_by_language;
  std::size_t header_problems = 0;
  std::size_t problems = 0;
  std::size_t files_with_problems = 0;

  bool ok() const { return header_problems + problems == 0; }
};

Summary summarise(const std::vector<HeaderProblem>& header,
                  const std::vector<FileCheck>& results) {
  Summary s;
  s.header_problems = header.size();
  s.files = results.size();
  for (const FileCheck& r : results) {
    if (r.compressed) ++s.compressed;
    if (r.string_table) ++s.string_tables;
    if (r.language) ++s.tables_by_language[*r.language];
    s.problems += r.problems.size();
    if (!r.problems.empty()) ++s.files_with_problems;
  }
  return s;
}

std::string counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

std::string problems_text(const Summary& s) {
  if (s.ok()) return "no problems";
  std::string out;
  if (s.header_problems > 0) out = counted(s.header_problems, "header problem", "header problems");
  if (s.problems > 0) {
    if (!out.empty()) out += ", ";
    out += counted(s.problems, "problem", "problems") + " in " +
           counted(s.files_with_problems, "file", "files");
  }
  return out;
}

// With several archives every line starts with the archive's name, as grep
// does with several files.
void print_text(const std::string& prefix, const DatDatabase& db,
                const std::vector<HeaderProblem>& header, const std::vector<std::uint32_t>& ids,
                const std::vector<FileCheck>& results, const Summary& s) {
  for (const HeaderProblem& p : header) {
    std::cout << prefix << "header  " << describe(p) << '\n';
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (const FileProblem& p : results[i].problems) {
      std::cout << prefix << format_file_id(ids[i]) << "  " << type_name(file_type_of(db, ids[i]))
                << "  " << p.check << ": " << p.message << '\n';
    }
  }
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

nlohmann::ordered_json report_json(const std::filesystem::path& archive, const DatDatabase& db,
                                   const std::vector<HeaderProblem>& header,
                                   const std::vector<std::uint32_t>& ids,
                                   const std::vector<FileCheck>& results, const Summary& s) {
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
  out["header_problems"] = header_problems_json(header);
  auto problems = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (const FileProblem& p : results[i].problems) {
      nlohmann::ordered_json problem;
      put_id(problem, "id", ids[i]);
      problem["type"] = type_name(file_type_of(db, ids[i]));
      problem["check"] = p.check;
      problem["message"] = p.message;
      problems.push_back(std::move(problem));
    }
  }
  out["problems"] = std::move(problems);
  out["files_with_problems"] = s.files_with_problems;
  out["ok"] = s.ok();
  return out;
}

// Checks one archive and prints its text report, or adds its JSON report to
// `json`; returns its exit status.
int check_archive(const CheckOptions& options, const std::filesystem::path& archive,
                  nlohmann::ordered_json& json) {
  auto db = open_archive(archive);
  if (!db) return exit_status(db.error());
  const std::vector<HeaderProblem> header = header_problems(db->header(), db->file_size());
  const std::vector<std::uint32_t> ids = sorted_ids(*db);
  std::optional<ProgressBar> progress;
  if (stderr_is_terminal() && db->file_size() >= kProgressMinBytes) progress.emplace(ids.size());
  const std::vector<FileCheck> results = check_all(*db, ids, options.jobs, progress);
  const Summary summary = summarise(header, results);
  if (options.json) {
    json.push_back(report_json(archive, *db, header, ids, results, summary));
  } else {
    const std::string prefix =
        options.archives.size() > 1 ? archive_name(archive) + ": " : std::string();
    print_text(prefix, *db, header, ids, results, summary);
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
