// An archive as the viewer serves it: the open database, its file list, and
// the per-type figures of the overview, computed on first request and kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "archive_summary.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "serve_catalog.hpp"

namespace ostrel_dat::cli {

class ServedArchive {
 public:
  // `path` as given on the command line.
  ServedArchive(std::filesystem::path path, DatDatabase db);

  ServedArchive(const ServedArchive&) = delete;
  ServedArchive& operator=(const ServedArchive&) = delete;

  // What the page shows: the file name.
  const std::string& name() const noexcept { return name_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  const DatDatabase& db() const noexcept { return db_; }
  const Catalog& catalog() const noexcept { return catalog_; }

  // Safe to call from several request threads; the first one computes.
  const std::map<std::uint32_t, TypeStats>& type_stats() const;

 private:
  std::filesystem::path path_;
  std::string name_;
  DatDatabase db_;
  Catalog catalog_;
  mutable std::once_flag stats_once_;
  mutable std::map<std::uint32_t, TypeStats> stats_;
};

}  // namespace ostrel_dat::cli
