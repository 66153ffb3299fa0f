// ostrel-dat check: verifies every file of the archive on several threads.
//
// The threads share one open archive, whose reads are positioned and touch
// no shared state. Each writes only the result slot of the file it took, and
// the report is printed from the slots in identifier order afterwards, so the
// output does not depend on the number of threads or on their timing.
#include <CLI/CLI.hpp>
#include <algorithm>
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
#include "commands.hpp"
#include "exit_status.hpp"
#include "file_check.hpp"
#include "file_id.hpp"
#include "json_output.hpp"
#include "output.hpp"
#include "progress_bar.hpp"

namespace ostrel_dat::cli {
namespace {

// Archives below this size are checked before a progress bar would be worth
// drawing.
constexpr std::uint64_t kProgressMinBytes = 64ULL << 20;

struct CheckOptions {
  std::filesystem::path archive;
  unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
  bool json = false;
};

FileCheck check_one(const DatDatabase& db, std::uint32_t id) {
  try {
    return check_file(db, db.files().at(id), file_type_of(db, id));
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
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < ids.size(); i = next.fetch_add(1)) {
      results[i] = check_one(db, ids[i]);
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
  std::size_t problems = 0;
  std::size_t files_with_problems = 0;
};

Summary summarise(const std::vector<FileCheck>& results) {
  Summary s;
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

void print_text(const DatDatabase& db, const std::vector<std::uint32_t>& ids,
                const std::vector<FileCheck>& results, const Summary& s) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    for (const FileProblem& p : results[i].problems) {
      std::cout << format_file_id(ids[i]) << "  " << type_name(file_type_of(db, ids[i])) << "  "
                << p.check << ": " << p.message << '\n';
    }
  }
  std::cout << "Checked " << s.files << " files: " << s.compressed << " compressed, "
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
  if (s.problems == 0) {
    std::cout << "; no problems\n";
  } else {
    std::cout << "; " << s.problems << (s.problems == 1 ? " problem" : " problems") << " in "
              << s.files_with_problems << (s.files_with_problems == 1 ? " file" : " files") << '\n';
  }
}

void print_json(const CheckOptions& options, const DatDatabase& db,
                const std::vector<std::uint32_t>& ids, const std::vector<FileCheck>& results,
                const Summary& s) {
  nlohmann::ordered_json out;
  out["archive"] = options.archive.string();
  out["files"] = s.files;
  out["compressed"] = s.compressed;
  out["string_tables"] = s.string_tables;
  auto languages = nlohmann::ordered_json::array();
  for (const auto& [language, count] : s.tables_by_language) {
    languages.push_back({{"language", language}, {"tables", count}});
  }
  out["languages"] = std::move(languages);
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
  out["ok"] = s.problems == 0;
  write_json(std::cout, out);
}

int run_check(const CheckOptions& options) {
  auto db = open_archive(options.archive);
  if (!db) return kExitUsage;
  const std::vector<std::uint32_t> ids = sorted_ids(*db);
  std::optional<ProgressBar> progress;
  if (stderr_is_terminal() && db->file_size() >= kProgressMinBytes) progress.emplace(ids.size());
  const std::vector<FileCheck> results = check_all(*db, ids, options.jobs, progress);
  const Summary summary = summarise(results);
  if (options.json) {
    print_json(options, *db, ids, results, summary);
  } else {
    print_text(*db, ids, results, summary);
  }
  return summary.problems == 0 ? kExitOk : kExitProblems;
}

}  // namespace

void add_check_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<CheckOptions>();
  CLI::App* sub = app.add_subcommand(
      "check",
      "Verify every file: chains read in full, compressed files expand to their declared size, "
      "string tables parse to their last byte and name their own ID. Exit status 1 on problems");
  sub->add_option("ARCHIVE", options->archive, "The .dat archive")->required();
  sub->add_option("-j,--jobs", options->jobs, "Threads to use (default: the number of cores)")
      ->check(CLI::Range(1U, 1024U))
      ->capture_default_str();
  sub->add_flag("--json", options->json, "Print a JSON report instead of text");
  sub->callback([options, &action] { action = [options] { return run_check(*options); }; });
}

}  // namespace ostrel_dat::cli
