/*
 * Draws a 40-cell progress line on standard error, redrawn in place, and erases it with an escape.
 */
#include "progress_bar.hpp"

#include <cstdio>
#include <string>

namespace ostrel_dat::cli {

void ProgressBar::show(std::size_t done) const {
  constexpr std::size_t kWidth = 40;
  // An empty total draws a full bar at 100%; for example, 30 of 120 fills 10 of 40 cells.
  const std::size_t filled = total_ == 0 ? kWidth : done * kWidth / total_;
  const std::size_t percent = total_ == 0 ? 100 : done * 100 / total_;
  std::string bar(filled, '#');
  bar.append(kWidth - filled, '.');
  std::fprintf(stderr, "\r[%s] %3zu%%  %zu/%zu files", bar.c_str(), percent, done, total_);
  std::fflush(stderr);
}

void ProgressBar::finish() const {
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
}

}  // namespace ostrel_dat::cli
