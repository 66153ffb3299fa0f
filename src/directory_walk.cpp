// The directory walk: the archive's B-tree of 1716-byte nodes, read depth
// first in pre-order into the file index. Each node's entries enter the index
// before its children are read, so for a repeated identifier the entry met
// last in that order wins.
//
// The walk keeps its own stack instead of recursing, so a damaged tree that is
// deep beyond reason cannot exhaust the call stack, and it refuses to read any
// node twice, which ends cycles and shared subtrees.
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat {
namespace {

std::string hex(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", value);
  return buf;
}

}  // namespace

std::expected<DatDatabase::NodeChildren, DatError> DatDatabase::read_node(std::uint32_t offset) {
  auto bytes = read_file_data(offset, kNodeSize);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  ByteCursor cursor(*bytes);
  NodeChildren children;
  // The branch slots and the count lie within the node, so these reads hold.
  for (auto& slot : children.slots) slot = *cursor.read_u32();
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
  std::unordered_set<std::uint32_t> seen{header_.root_offset};
  struct Frame {
    NodeChildren children;
    std::uint32_t next = 0;
  };
  std::vector<Frame> stack;
  auto root = read_node(header_.root_offset);
  if (!root) return std::unexpected(std::move(root.error()));
  stack.push_back({*root, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.children.count) {
      stack.pop_back();
      continue;
    }
    const std::uint32_t child = top.children.slots[top.next++];
    if (child == 0) continue;
    if (!seen.insert(child).second) {
      return std::unexpected(
          DatError::corruption("directory node " + hex(child) + " is reached more than once"));
    }
    auto node = read_node(child);
    if (!node) return std::unexpected(std::move(node.error()));
    if (node->count != 0) stack.push_back({*node, 0});
  }
  return {};
}

}  // namespace ostrel_dat
