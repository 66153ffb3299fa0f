// The directory walk: a B-tree of nodes, each a stored item of 1716 bytes,
// read depth first in pre-order into the file index. Each node's entries
// enter the index before its children are read, so for a repeated identifier
// the entry met last in that order wins.
//
// The walk keeps its own stack instead of recursing, so a damaged tree that is
// deep beyond reason cannot exhaust the call stack, and it refuses to read any
// node twice, which ends cycles and shared subtrees: in a well-formed tree
// every node has exactly one parent.
#include "directory_walk.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "block_chain.hpp"
#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/dat_format.hpp"

namespace ostrel_dat::detail {

std::expected<std::unordered_map<std::uint32_t, DatFileEntry>, DatError> read_directory(
    const ByteSource& source, const DatHeader& header) {
  std::unordered_map<std::uint32_t, DatFileEntry> files;
  if (header.root_offset == 0) return files;
  // Offsets still to visit, the next on top. Pushing a node's children in
  // reverse slot order reproduces the recursive pre-order exactly, and a long
  // chain of only children costs one slot, not one frame per level.
  std::vector<std::uint32_t> pending{header.root_offset};
  std::unordered_set<std::uint32_t> seen;
  std::vector<std::uint8_t> buffer;  // a node that does not lie in memory in one run
  std::array<std::uint32_t, format::kNodeBranches> slots{};
  while (!pending.empty()) {
    const std::uint32_t offset = pending.back();
    pending.pop_back();
    if (!seen.insert(offset).second) {
      return std::unexpected(
          DatError::corruption("directory node " + hex_id(offset) + " is reached more than once"));
    }
    auto node = gather_chain(source, header.block_size, offset, format::kNodeSize, buffer);
    if (!node) return std::unexpected(std::move(node.error()));
    ByteCursor cursor(*node);
    // The slots and the count lie within the node, so these reads hold.
    for (auto& slot : slots)
      slot = *cursor.read_u32();
    const std::uint32_t entry_count = *cursor.read_u32();
    // More entries than fit fail at the first field past the node's end.
    for (std::uint32_t i = 0; i < entry_count; ++i) {
      auto entry = DatFileEntry::read(cursor);
      if (!entry) return std::unexpected(DatError(std::move(entry.error())));
      files.insert_or_assign(entry->id, *entry);
    }
    // A leaf (slot 0 empty) has no children; an inner node with n entries has
    // up to n + 1, in its first slots.
    if (slots[0] == 0) continue;
    const auto children = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::uint64_t{entry_count} + 1, format::kNodeBranches));
    for (std::size_t slot = children; slot-- > 0;) {
      if (slots[slot] != 0) pending.push_back(slots[slot]);
    }
  }
  return files;
}

}  // namespace ostrel_dat::detail
