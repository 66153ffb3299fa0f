// What `info` and the viewer's overview show of an archive: its kind and
// sizes, its header with the header's problems, and its files counted and
// sized per type.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/ops/header_check.hpp"

namespace ostrel_dat::ops {

struct TypeStats {
  std::uint64_t files = 0;
  std::uint64_t stored_bytes = 0;
  // The sizes the files declare once expanded (DatDatabase::declared_size);
  // unknown once one of them cannot be read.
  std::optional<std::uint64_t> expanded_bytes = 0;
  std::uint64_t compressed = 0;

  void add(const TypeStats& other);
};

struct TypeRow {
  DatFileType type = DatFileType::Unknown;
  TypeStats stats;
};

struct ArchiveSummary {
  DatKind kind = DatKind::Unknown;
  std::uint64_t file_size = 0;  // of the file (the header may say otherwise)
  std::uint64_t files = 0;
  DatHeader header;
  std::vector<HeaderProblem> header_problems;
  std::vector<TypeRow> types;  // by the type's value, which orders them as the type catalogue
  TypeStats total;
  bool cancelled = false;      // `stop` was requested; the figures are then incomplete
};

// Costs one small read per compressed file, not an expansion. A request on
// `stop` ends the count between two files.
ArchiveSummary summarise_archive(const DatDatabase& db, std::stop_token stop = {});

}  // namespace ostrel_dat::ops
