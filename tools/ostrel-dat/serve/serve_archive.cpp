// The viewer's archives.
#include "serve_archive.hpp"

namespace ostrel_dat::cli {

// Initialisers run in declaration order, so name_ reads the moved-in path_ and catalog_ reads the
// moved-in db_.
ServedArchive::ServedArchive(std::filesystem::path path, DatDatabase db)
    : path_(std::move(path)), name_(path_.filename().string()), db_(std::move(db)),
      catalog_(db_),
      files_(kCachedBytes) {}

const ops::ArchiveSummary& ServedArchive::summary() const {
  // Concurrent first callers block until the one computing returns.
  std::call_once(summary_once_, [this] { summary_ = ops::summarise_archive(db_); });
  return summary_;
}

}  // namespace ostrel_dat::cli
