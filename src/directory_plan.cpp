// The directory's B-tree, planned level by level from the leaves up. Only
// the levels above the leaves are kept as lists (a key in 31 or fewer goes
// up), so the plan costs little beside the index of files.
#include "directory_plan.hpp"

#include <utility>

#include "ostrel_dat/dat_format.hpp"

namespace ostrel_dat::detail {
namespace {

constexpr std::uint64_t kMaxKeys = format::kNodeMaxEntries;

// Nodes for a level of `keys` keys: one when they fit, else as few as hold
// them once a key between each two neighbours has gone up. With that many,
// each node gets at least 30 keys (the even share of at least 62 keys among
// the fewest nodes of 61).
std::uint64_t nodes_for(std::uint64_t keys) noexcept {
  return keys <= kMaxKeys ? 1 : (keys + 1 + kMaxKeys) / (kMaxKeys + 1);
}

}  // namespace

DirectoryPlan::DirectoryPlan(std::size_t files) {
  nodes_.reserve(directory_node_count(files));
  if (files == 0) return;
  levels_.emplace_back();
  std::size_t keys = files;     // in the level being cut
  std::size_t below = 0;        // the first node of the level below
  std::size_t below_count = 0;  // its nodes; 0 while cutting the leaves
  for (std::uint32_t level = 0;; ++level) {
    const std::size_t count = nodes_for(keys);
    const std::size_t first = nodes_.size();
    // The keys the nodes keep once count - 1 have gone up, shared out evenly.
    const std::size_t kept = keys - (count - 1);
    std::vector<std::uint32_t> up;
    up.reserve(count - 1);
    std::size_t next = 0;
    std::size_t child = below;
    for (std::size_t n = 0; n < count; ++n) {
      const std::size_t share = kept / count + (n < kept % count ? 1 : 0);
      PlannedNode node{.level = level, .first_key = next, .key_count = share};
      if (below_count != 0) {
        node.first_child = child;
        node.child_count = share + 1;
        child += share + 1;
      }
      nodes_.push_back(node);
      next += share;
      if (n + 1 < count) {
        // The key after the node goes up, between it and the next.
        up.push_back(key(node, share));
        ++next;
      }
    }
    if (count == 1) return;
    levels_.push_back(std::move(up));
    keys = count - 1;
    below = first;
    below_count = count;
  }
}

std::uint64_t directory_node_count(std::uint64_t files) noexcept {
  if (files == 0) return 0;
  std::uint64_t total = 0;
  for (std::uint64_t keys = files;;) {
    const std::uint64_t count = nodes_for(keys);
    total += count;
    if (count == 1) return total;
    keys = count - 1;
  }
}

}  // namespace ostrel_dat::detail
