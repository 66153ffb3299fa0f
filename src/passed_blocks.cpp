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
  return !in_runs(at) && insert_later(at);
}

bool PassedBlocks::insert_later(std::uint64_t at) {
  if (2 * (later_count_ + 1) > later_.size()) {
    std::vector<std::uint64_t> old(later_.empty() ? 64 : 2 * later_.size(), kEmpty);
    old.swap(later_);
    later_count_ = 0;
    for (const std::uint64_t block : old) {
      if (block != kEmpty) insert_later(block);
    }
  }
  const std::size_t mask = later_.size() - 1;
  // Block offsets step by the block size, so their low bits hardly vary; the
  // multiplication spreads every bit into the ones taken above bit 32.
  for (std::size_t i = static_cast<std::size_t>((at * 0x9E3779B97F4A7C15ULL) >> 32);; ++i) {
    std::uint64_t& slot = later_[i & mask];
    if (slot == at) return false;
    if (slot == kEmpty) {
      slot = at;
      ++later_count_;
      return true;
    }
  }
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
