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
  // Positions in the ascending list of files, ascending.
  std::vector<std::uint32_t> keys;
  // The children, keys.size() + 1 consecutive nodes from first_child; none
  // for a leaf.
  std::size_t first_child = 0;
  std::size_t child_count = 0;
};

// The nodes for `files` files in the order they are written: the leaves from
// left to right, then each level above, the root last, so that a node's
// children always come before it. No node for no files.
// REQUIRES: files <= 0xFFFFFFFF.
std::vector<PlannedNode> plan_directory(std::size_t files);

// plan_directory(files).size(), without the plan.
std::uint64_t directory_node_count(std::uint64_t files) noexcept;

}  // namespace ostrel_dat::detail
