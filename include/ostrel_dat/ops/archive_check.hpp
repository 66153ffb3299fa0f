// Verification of an archive, as `ostrel-dat check` runs it: the header
// agrees with the file, every chain reads in full, a compressed payload
// expands to exactly the size it declares, and a string table parses to its
// last byte and names its own identifier. Files are checked on several
// threads; problems come out in a fixed order whatever their number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/ops/header_check.hpp"

namespace ostrel_dat::ops {

// What a problem is about.
enum class CheckKind : std::uint8_t {
  Header,       // a header field (see header_check.hpp)
  Chain,        // the file's chain of blocks does not read in full
  Expansion,    // a compressed payload does not expand to the size it declares
  StringTable,  // a string table does not parse, leaves bytes over, or names another ID
  Internal,     // the check itself failed (out of memory, say)
};

// "header", "chain", "expansion", "string table", "internal".
std::string_view check_kind_name(CheckKind kind);

struct CheckProblem {
  std::optional<std::uint32_t> id;  // the file; none for a header problem
  CheckKind kind = CheckKind::Internal;
  std::string message;  // e.g. "expands to 10 of the 20 bytes it declares"

  friend bool operator==(const CheckProblem&, const CheckProblem&) = default;
};

struct CheckOptions {
  unsigned jobs = 1;
  // A request ends the check between two files; the summary says so.
  std::stop_token stop;
  // Called on the calling thread after each file, with the files checked so
  // far and their total: for a progress bar.
  std::function<void(std::size_t checked, std::size_t total)> progress;
};

struct CheckSummary {
  std::vector<HeaderProblem> header;  // also handed out as problems of kind Header
  std::size_t files = 0;              // checked
  std::size_t compressed = 0;
  std::size_t string_tables = 0;
  std::map<std::uint32_t, std::size_t> tables_by_language;  // of the tables that parse
  std::size_t problems = 0;  // of files (header problems not counted)
  std::size_t files_with_problems = 0;
  bool cancelled = false;

  bool ok() const noexcept { return header.empty() && problems == 0; }
};

// Checks the archive, handing each problem to `on_problem` on the calling
// thread: the header's first (without an id), then the files' by ascending
// identifier. `on_problem` returns false to stop the check. Entries that
// share a chain are read and expanded once.
CheckSummary check_archive(const DatDatabase& db, const CheckOptions& options,
                           const std::function<bool(const CheckProblem&)>& on_problem);

// The same, with the problems collected.
struct ArchiveCheck {
  CheckSummary summary;
  std::vector<CheckProblem> problems;
};
ArchiveCheck check_archive(const DatDatabase& db, const CheckOptions& options = {});

}  // namespace ostrel_dat::ops
