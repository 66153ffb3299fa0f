// Read-ahead across the files of a folder. A reader that goes through a
// folder's files in order (tar, cp -r, grep -r) would otherwise wait for one
// round trip to the mount per file; once two reads come in order, the mount
// fetches the files ahead of the reader and stores them in the kernel's page
// cache, where the reader finds them without asking. Bounded: one window of
// files at a time, and none for a reader that jumps about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace ostrel_dat::cli::mount {

class ReadAhead {
 public:
  // Files, by place in their folder, to fetch ahead: [from, to).
  struct Window {
    std::uint32_t folder = 0;
    std::size_t from = 0;
    std::size_t to = 0;
  };

  static constexpr std::size_t kFiles = 128;

  // A read from the start of the file at `place` among the `count` children
  // of `folder`: the window to fetch now, if the reads come in order and no
  // other window is being fetched. The caller fetches it, then calls done.
  std::optional<Window> on_read(std::uint32_t folder, std::size_t place, std::size_t count);

  // The window's files before `end` are stored (the fetch may stop early).
  void done(const Window& window, std::size_t end);

 private:
  std::mutex mutex_;
  std::optional<std::uint32_t> folder_;
  std::size_t last_ = 0;   // place of the last read seen
  std::size_t ahead_ = 0;  // places before it have been read or fetched
  bool busy_ = false;
};

}  // namespace ostrel_dat::cli::mount
