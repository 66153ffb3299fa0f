// An archive as the viewer serves it: the open database, its file list, its
// summary (header and per-type figures), computed on first request and kept, and
// the files recently expanded for the hex view and downloads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "ostrel_dat/ops/archive_summary.hpp"
#include "ostrel_dat/ops/expanded_file_cache.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "serve_catalog.hpp"

namespace ostrel_dat::cli {

class ServedArchive {
 public:
  // Expanded bytes kept for paging through files, per archive.
  static constexpr std::uint64_t kCachedBytes = 64ULL << 20;

  // `path` as given on the command line.
  ServedArchive(std::filesystem::path path, DatDatabase db);

  ServedArchive(const ServedArchive&) = delete;
  ServedArchive& operator=(const ServedArchive&) = delete;

  // What the page shows: the file name.
  const std::string& name() const noexcept { return name_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  const DatDatabase& db() const noexcept { return db_; }
  const Catalog& catalog() const noexcept { return catalog_; }
  ops::ExpandedFileCache& files() const noexcept { return files_; }

  // Safe to call from several request threads; the first one computes.
  const ops::ArchiveSummary& summary() const;

 private:
  std::filesystem::path path_;
  std::string name_;
  DatDatabase db_;
  Catalog catalog_;
  mutable ops::ExpandedFileCache files_;
  mutable std::once_flag summary_once_;
  mutable ops::ArchiveSummary summary_;
};

}  // namespace ostrel_dat::cli
