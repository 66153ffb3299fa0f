// The check of a whole archive: the header, then every file on the workers,
// its problems handed out in identifier order.
#include "ostrel_dat/ops/archive_check.hpp"

#include <exception>

#include "file_check.hpp"
#include "ostrel_dat/ops/archive_files.hpp"
#include "ostrel_dat/ops/expansion_budget.hpp"
#include "ostrel_dat/ops/ordered_parallel.hpp"
#include "ostrel_dat/ops/shared_chains.hpp"

namespace ostrel_dat::ops {
namespace {

// What the workers share: the budget, and the chains several entries point
// at, each read and expanded once.
class FileChecker {
 public:
  FileChecker(const DatDatabase& db, const std::vector<std::uint32_t>& ids)
      : db_(db), chains_(db, ids, [](const ChainCheck& c) {
          return c.payload ? c.payload->size() : 0;
        }) {}

  FileCheck check(std::uint32_t id) {
    try {
      const DatFileEntry& entry = db_.files().at(id);
      const auto lease = budget_.acquire(fetch_cost(db_, entry));
      const DatFileType type = type_of(db_, id);
      // Only a string table's payload is read again; a chain that several
      // entries share is kept whole, since a later one may be a table.
      const bool keep = type == DatFileType::StringTable || chains_.shared(entry);
      const auto chain =
          chains_.get(entry, [&] { return check_chain(db_, entry, keep, scratch_); });
      return check_file(entry, type, *chain);
    } catch (const std::exception& e) {
      // An exception must not escape a worker; it is this file's problem.
      FileCheck failed;
      failed.problems.push_back({id, CheckKind::Internal, e.what()});
      return failed;
    }
  }

 private:
  const DatDatabase& db_;
  ExpansionBudget budget_;
  SharedChains<ChainCheck> chains_;
  BufferPool scratch_;
};

}  // namespace

std::string_view check_kind_name(CheckKind kind) {
  switch (kind) {
    case CheckKind::Header:
      return "header";
    case CheckKind::Chain:
      return "chain";
    case CheckKind::Expansion:
      return "expansion";
    case CheckKind::StringTable:
      return "string table";
    case CheckKind::Internal:
      break;
  }
  return "internal";
}

CheckSummary check_archive(const DatDatabase& db, const CheckOptions& options,
                           const std::function<bool(const CheckProblem&)>& on_problem) {
  CheckSummary summary;
  summary.header = header_problems(db.header(), db.file_size());
  for (const HeaderProblem& p : summary.header) {
    if (!on_problem({std::nullopt, CheckKind::Header, describe(p)})) return summary;
  }
  const std::vector<std::uint32_t> ids = sorted_ids(db);
  FileChecker checker(db, ids);
  run_in_order(
      ids.size(), options.jobs,
      [&](std::size_t i) {
        if (options.stop.stop_requested()) return FileCheck{};
        return checker.check(ids[i]);
      },
      [&](std::size_t, const FileCheck& result) {
        if (options.stop.stop_requested()) {
          summary.cancelled = true;
          return false;
        }
        ++summary.files;
        if (result.compressed) ++summary.compressed;
        if (result.string_table) ++summary.string_tables;
        if (result.language) ++summary.tables_by_language[*result.language];
        summary.problems += result.problems.size();
        if (!result.problems.empty()) ++summary.files_with_problems;
        if (options.progress) options.progress(summary.files, ids.size());
        for (const CheckProblem& problem : result.problems) {
          if (!on_problem(problem)) return false;
        }
        return true;
      });
  return summary;
}

ArchiveCheck check_archive(const DatDatabase& db, const CheckOptions& options) {
  ArchiveCheck out;
  out.summary = check_archive(db, options, [&](const CheckProblem& problem) {
    out.problems.push_back(problem);
    return true;
  });
  return out;
}

}  // namespace ostrel_dat::ops
