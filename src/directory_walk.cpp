// The directory walk: the archive's B-tree of 1716-byte nodes, read depth
// first in pre-order into the file index. Each node's entries enter the index
// before its children are read, so for a repeated identifier the entry met
// last in that order wins.
//
// The walk keeps its own stack instead of recursing, so a damaged tree that is
// deep beyond reason cannot exhaust the call stack, and it refuses to read any
// node twice, which ends cycles and shared subtrees: in a well-formed tree
// every node has exactly one parent.
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "hex.hpp"
#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat {
using detail::hex;

std::expected<DatDatabase::NodeChildren, DatError> DatDatabase::read_node(std::uint32_t offset) {
  auto bytes = read_file_data(offset, kNodeSize);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  ByteCursor cursor(*bytes);
  NodeChildren children;
  // The branch slots and the count lie within the node, so these reads hold.
  for (auto& slot : children.slots)
    slot = *cursor.read_u32();
  const std::uint32_t entry_count = *cursor.read_u32();
  for (std::uint32_t i = 0; i < entry_count; ++i) {
    auto entry = DatFileEntry::read(cursor);
    if (!entry) return std::unexpected(DatError(std::move(entry.error())));
    files_.insert_or_assign(entry->id, *entry);
  }
  // A leaf (slot 0 empty) has no children; an inner node with n entries has
  // up to n + 1, in its first slots.
  if (children.slots[0] != 0) {
    children.count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{entry_count} + 1, kMaxBranches));
  }
  return children;
}

std::expected<void, DatError> DatDatabase::read_directory() {
  if (header_.root_offset == 0) return {};
  // Offsets still to visit, the next on top. Pushing a node's children in
  // reverse slot order reproduces the recursive pre-order exactly, and a long
  // chain of only children costs one slot, not one frame per level.
  std::vector<std::uint32_t> pending{header_.root_offset};
  std::unordered_set<std::uint32_t> seen;
  while (!pending.empty()) {
    const std::uint32_t offset = pending.back();
    pending.pop_back();
    if (!seen.insert(offset).second) {
      return std::unexpected(
          DatError::corruption("directory node " + hex(offset) + " is reached more than once"));
    }
    auto node = read_node(offset);
    if (!node) return std::unexpected(std::move(node.error()));
    for (std::uint32_t slot = node->count; slot-- > 0;) {
      if (node->slots[slot] != 0) pending.push_back(node->slots[slot]);
    }
  }
  return {};
}

}  // namespace ostrel_dat
