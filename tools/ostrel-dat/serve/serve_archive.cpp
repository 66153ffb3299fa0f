#include "serve_archive.hpp"

namespace ostrel_dat::cli {

ServedArchive::ServedArchive(std::filesystem::path path, DatDatabase db)
    : path_(std::move(path)), name_(path_.filename().string()), db_(std::move(db)),
      catalog_(db_),
      files_(kCachedBytes) {}

const std::map<std::uint32_t, TypeStats>& ServedArchive::type_stats() const {
  std::call_once(stats_once_, [this] { stats_ = stats_by_type(db_); });
  return stats_;
}

}  // namespace ostrel_dat::cli
