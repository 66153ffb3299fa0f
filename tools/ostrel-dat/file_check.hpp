// Verification of one file of an archive, as `check` runs it on every file:
// its chain reads in full, a compressed payload expands to exactly the size
// it declares, and a string table parses to its last byte and names its own
// identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"

namespace ostrel_dat::cli {

struct FileProblem {
  std::string check;  // "chain", "expansion" or "string table"
  std::string message;
};

struct FileCheck {
  bool compressed = false;
  bool string_table = false;
  std::optional<std::uint32_t> language;  // of a string table that parsed
  std::vector<FileProblem> problems;
};

// Reads the file once; safe to call from several threads on one archive.
FileCheck check_file(const DatDatabase& db, const DatFileEntry& entry, DatFileType type);

}  // namespace ostrel_dat::cli
