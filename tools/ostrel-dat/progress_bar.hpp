// A one-line progress bar on standard error, redrawn in place.
#pragma once

#include <cstddef>

namespace ostrel_dat::cli {

class ProgressBar {
 public:
  explicit ProgressBar(std::size_t total) : total_(total) {}

  // Redraws the bar for `done` of the total.
  void show(std::size_t done) const;
  // Erases the bar, leaving the cursor at the start of an empty line.
  void finish() const;

 private:
  std::size_t total_;
};

}  // namespace ostrel_dat::cli
