/*
 * Walks an archive's stored directory from the header's root and fills one DirectoryShape with the
 * node count, the height, every entry in traversal order, and each broken B-tree rule as a message
 * tagged with the node's hex offset. ShapeWalk holds the shape by reference, and every recursive
 * call to node() appends to that same shape.
 */
#include "support/directory_shape.hpp"

#include <array>

#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/dat_format.hpp"
#include "ostrel_dat/hex.hpp"

namespace ostrel_dat::fixture {
namespace {

class ShapeWalk {
 public:
  ShapeWalk(const DatDatabase& db, DirectoryShape& shape) : db_(db), shape_(shape) {}

  void node(std::uint32_t offset, std::size_t depth) {
    ++shape_.nodes;
    const auto problem = [&](const std::string& what) {
      shape_.problems.push_back("node " + hex_id(offset) + ": " + what);
    };
    // Past depth 16 the walk records a problem and does not descend further.
    if (depth > 16) return problem("deeper than any tree of 32-bit offsets");
    if (offset % db_.header().block_size != 0) problem("not at a multiple of the block size");
    const auto bytes = db_.read_file_data(offset, format::kNodeSize);
    if (!bytes) return problem(bytes.error().message());
    ByteCursor cursor(*bytes);
    std::array<std::uint32_t, format::kNodeBranches> slots{};
    for (std::uint32_t& slot : slots)
      slot = *cursor.read_u32();
    const std::uint32_t count = *cursor.read_u32();
    if (count > format::kNodeMaxEntries) return problem(std::to_string(count) + " entries");
    // The walk still continues, so a node with too few entries is also checked against the
    // remaining rules.
    if (depth > 0 && count < 30) problem("only " + std::to_string(count) + " entries");
    std::vector<DatFileEntry> entries;
    for (std::uint32_t i = 0; i < count; ++i)
      entries.push_back(*DatFileEntry::read(cursor));

    // Slot 0 alone decides whether a node is a leaf. In an inner node with count n, slots 0..n
    // must be non-zero and the rest zero; with count 2, slots 0, 1 and 2 are children.
    const bool leaf = slots[0] == 0;
    for (std::size_t s = 0; s < slots.size(); ++s) {
      const bool child_slot = !leaf && s <= count;
      if (child_slot != (slots[s] != 0))
        problem("slot " + std::to_string(s) + " holds " + hex_id(slots[s]));
    }
    if (leaf) {
      // The first leaf reached sets the height, and every later leaf is compared against it.
      if (shape_.height == 0) shape_.height = depth + 1;
      if (shape_.height != depth + 1) problem("a leaf at depth " + std::to_string(depth));
    }
    // This runs count + 1 times, visiting child i before entry i, so in_order comes out in key
    // order. The break skips the entry step after the last child.
    for (std::uint32_t i = 0; i <= count; ++i) {
      if (!leaf && slots[i] != 0) node(slots[i], depth + 1);
      if (i == count) break;
      if (!shape_.in_order.empty() && shape_.in_order.back().id >= entries[i].id)
        problem(hex_id(entries[i].id) + " after " + hex_id(shape_.in_order.back().id));
      shape_.in_order.push_back(entries[i]);
    }
  }

 private:
  const DatDatabase& db_;
  DirectoryShape& shape_;
};

}  // namespace

DirectoryShape read_directory_shape(const DatDatabase& db) {
  DirectoryShape shape;
  if (db.header().root_offset != 0) ShapeWalk(db, shape).node(db.header().root_offset, 0);
  return shape;
}

}  // namespace ostrel_dat::fixture
