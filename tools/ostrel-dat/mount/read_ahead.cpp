#include "read_ahead.hpp"

#include <algorithm>

namespace ostrel_dat::cli::mount {

std::optional<ReadAhead::Window> ReadAhead::on_read(std::uint32_t folder, std::size_t place,
                                                    std::size_t count) {
  const std::lock_guard lock(mutex_);
  // In order: the next file, or the first one past the files fetched ahead
  // (those the reader found in the page cache without asking).
  const bool in_order =
      folder_ == folder && place > last_ && place <= std::max(last_ + 1, ahead_);
  if (!in_order) {
    folder_ = folder;
    last_ = place;
    ahead_ = place + 1;
    return std::nullopt;
  }
  last_ = place;
  const std::size_t from = std::max(place + 1, ahead_);
  const std::size_t to = std::min(place + 1 + kFiles, count);
  if (busy_ || from >= to) return std::nullopt;
  busy_ = true;
  ahead_ = to;
  return Window{folder, from, to};
}

void ReadAhead::done(const Window& window, std::size_t end) {
  const std::lock_guard lock(mutex_);
  busy_ = false;
  if (folder_ == window.folder && ahead_ == window.to) ahead_ = std::max(end, last_ + 1);
}

}  // namespace ostrel_dat::cli::mount
