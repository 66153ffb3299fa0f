// The archives a mount serves and what it makes of them beyond their files'
// bytes: the expanded files, kept in one cache bounded in bytes, the texts
// of a string table as `strings --format tsv` writes them, and the summary
// `info --json` writes. The one place where the mount reaches the engine
// library (cache, budget, exports, summary) and the renderer.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/ops/expanded_file_cache.hpp"
#include "ostrel_dat/ops/expansion_budget.hpp"

namespace ostrel_dat::cli::mount {

struct MountedArchive {
  std::filesystem::path path;  // as given on the command line
  std::string folder;          // its file stem: its folder when several are mounted
  DatDatabase db;
  std::int64_t mtime = 0;      // of the archive file
};

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class ArchiveReads {
 public:
  // The archives share `cache_bytes` of expanded files and one expansion
  // budget for the fetches in flight.
  ArchiveReads(std::vector<MountedArchive> archives, std::uint64_t cache_bytes);

  const std::vector<MountedArchive>& archives() const { return archives_; }

  // The expansion of compressed file `entry` of archive `archive`, expanded
  // once and then kept while the cache has room. Several threads asking for
  // one file wait for a single expansion. A file too large for the cache is
  // held alone beside it (the last such file read), so that reading it a
  // piece at a time does not expand it again for every piece.
  [[nodiscard]] std::expected<SharedBytes, DatError> expanded(std::size_t archive,
                                                              const DatFileEntry& entry);

  // The bytes of `strings --format tsv ARCHIVE ID` for string table `id`;
  // on failure why the file is not a readable table.
  [[nodiscard]] std::expected<std::string, std::string> texts_tsv(std::size_t archive,
                                                                  std::uint32_t id) const;

  // The document `info --json` writes for these archives: an object for one,
  // an array for several.
  std::string summary_json() const;

 private:
  std::vector<MountedArchive> archives_;
  // One cache per archive, since a cache's keys are one archive's
  // identifiers; each holds an even share of the bytes.
  std::vector<std::unique_ptr<ops::ExpandedFileCache>> caches_;
  std::uint64_t share_ = 0;
  ops::ExpansionBudget budget_;
  struct Large {
    std::size_t archive = 0;
    std::uint32_t id = 0;
    SharedBytes bytes;
  };
  std::mutex large_mutex_;
  Large large_;
};

}  // namespace ostrel_dat::cli::mount
