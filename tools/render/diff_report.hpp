// The text report of `ostrel-dat diff`, which reads like `git diff --stat`
// followed by the texts: one line per file that differs, then the string
// keys that differ with their old texts as - lines and their new ones as +
// lines, then a summary line, which is always there.
#pragma once

#include <ostream>
#include <string>

#include "ostrel_dat/ops/archive_diff.hpp"

namespace ostrel_dat::render {

struct DiffReportOptions {
  bool stat = false;   // the file lines and the summary only
  bool color = false;  // ANSI colours; without them, changed parts are marked [-old-] {+new+}
};

// Each file line names the change, then every fact the JSON report gives:
// expanded and stored sizes and hashes (old -> new where they differ), and
// each entry field that differs as old -> new, timestamps as ISO 8601 UTC.
// Within a changed text the part that changed is marked. Of a key with
// several texts, only those that differ are shown, each under
// 0xTABLE/0xKEY/N (the address grep and the PO export use).
void print_diff_report(std::ostream& out, const ops::ArchiveDiff& diff,
                       const DiffReportOptions& options);

// "3 files differ: 1 added, 1 removed, 1 changed, 0 metadata only", then the
// keys and the files that could not be read, when there are any.
std::string diff_summary_text(const ops::ArchiveDiff& diff);

}  // namespace ostrel_dat::render
