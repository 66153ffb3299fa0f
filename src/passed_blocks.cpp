// Noting the blocks of a chain as the walk reads them.
#include "passed_blocks.hpp"

#include <algorithm>

namespace ostrel_dat::detail {

bool PassedBlocks::enter_elsewhere(std::uint64_t at) {
  if (ascending_) {
    if (!any_) {
      current_ = {at, at};
      any_ = true;
      return true;
    }
    if (at > current_.last) {
      if (at - current_.last == stride_) {
        current_.last = at;
      } else {
        runs_.push_back(current_);
        current_ = {at, at};
      }
      return true;
    }
    // The first link that leads backwards: from here on any block may be one
    // read before.
    ascending_ = false;
    runs_.push_back(current_);
  }
  return !in_runs(at) && later_.insert(at).second;
}

bool PassedBlocks::in_runs(std::uint64_t at) const {
  // The runs were noted in ascending order and do not overlap.
  auto after =
      std::upper_bound(runs_.begin(), runs_.end(), at,
                       [](std::uint64_t value, const Run& run) { return value < run.first; });
  if (after == runs_.begin()) return false;
  const Run& run = *std::prev(after);
  return at <= run.last && (at == run.first || (stride_ != 0 && (at - run.first) % stride_ == 0));
}

}  // namespace ostrel_dat::detail
