// The shape of the directory a writer gives its files: a B-tree built bottom
// up from the ids in ascending order. Each level is cut into as few nodes as
// hold it, the keys shared out evenly, with one key between two neighbours
// going up to the level above; the level that fits in one node is the root.
// So every leaf lies at the same depth, keys ascend in order of traversal,
// an inner node with n keys has n + 1 children, and every node but the root
// holds 30 to 61 keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel_dat::detail {

struct PlannedNode {
  // Its keys: key_count consecutive keys of its level from first_key.
  std::uint32_t level = 0;  // 0 for the leaves
  std::size_t first_key = 0;
  std::size_t key_count = 0;
  // Its children, key_count + 1 consecutive nodes from first_child; none
  // for a leaf.
  std::size_t first_child = 0;
  std::size_t child_count = 0;
};

class DirectoryPlan {
 public:
  // The plan for `files` files. REQUIRES: files <= 0xFFFFFFFF.
  explicit DirectoryPlan(std::size_t files);

  // The nodes in the order they are written: the leaves from left to right,
  // then each level above, the root last, so that a node's children always
  // come before it. None for no files.
  const std::vector<PlannedNode>& nodes() const noexcept { return nodes_; }

  // Key `i` of `node`: a position in the ascending list of files.
  std::uint32_t key(const PlannedNode& node, std::size_t i) const noexcept {
    const std::size_t at = node.first_key + i;
    // The leaves' level is every file, in order, so it is not kept: a
    // position there is the file's own.
    return node.level == 0 ? static_cast<std::uint32_t>(at) : levels_[node.level][at];
  }

 private:
  // Each level's keys as positions in the list of files, the ones that go up
  // to the level above included; levels_[0] stays empty (see key()).
  std::vector<std::vector<std::uint32_t>> levels_;
  std::vector<PlannedNode> nodes_;
};

// DirectoryPlan(files).nodes().size(), without the plan.
std::uint64_t directory_node_count(std::uint64_t files) noexcept;

}  // namespace ostrel_dat::detail
