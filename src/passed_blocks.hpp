// The blocks a chain walk has read, so that a chain which comes back to one of
// them is stopped as it reaches it instead of repeating bytes until its
// declared size is gathered.
#pragma once

#include <cstdint>
#include <vector>

namespace ostrel_dat::detail {

class PassedBlocks {
 public:
  explicit PassedBlocks(std::uint32_t block_size) noexcept : stride_(block_size) {}

  // Records the block at `at`, which the walk is about to read; false when
  // the walk has read it before.
  [[nodiscard]] bool enter(std::uint64_t at) {
    if (ascending_ && any_ && stride_ != 0 && at - current_.last == stride_) {
      current_.last = at;  // the next block of a chain laid out in order
      return true;
    }
    return enter_elsewhere(at);
  }

 private:
  // Adjacent blocks [first, last], block_size apart.
  struct Run {
    std::uint64_t first;
    std::uint64_t last;
  };

  bool enter_elsewhere(std::uint64_t at);
  bool in_runs(std::uint64_t at) const;
  bool insert_later(std::uint64_t at);

  std::uint64_t stride_;
  // While every block lies beyond the one before, none can repeat, so the
  // blocks are only noted as runs, cheaply: a chain laid out in order is one
  // run and costs no memory. The open run is `current_`.
  bool ascending_ = true;
  bool any_ = false;
  Run current_{};
  std::vector<Run> runs_;
  // Every block read since the first link that led backwards: an open
  // addressing table with linear probing, a power of two long and at most
  // half full, empty slots holding kEmpty, which no block offset (32 bits)
  // can be. A shuffled chain enters one block per read, so this lies on the
  // path of every block it reads: no allocation per block, as a node-based
  // set would make.
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::vector<std::uint64_t> later_;
  std::size_t later_count_ = 0;
};

}  // namespace ostrel_dat::detail
