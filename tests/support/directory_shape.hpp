// The directory of an archive as stored, walked from the root in key order,
// with every way it departs from a proper B-tree: what tests of a writer
// hold its trees to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/dat_file_entry.hpp"

namespace ostrel_dat::fixture {

struct DirectoryShape {
  // Every entry, in order of traversal (a child's keys before its parent's
  // key after that child).
  std::vector<DatFileEntry> in_order;
  std::size_t nodes = 0;
  std::size_t height = 0;  // levels; 0 without a root
  // Each rule broken, with the node's offset: keys not ascending in order of
  // traversal, leaves at different depths, a node other than the root
  // outside 30..61 entries, an inner node with n entries whose first n + 1
  // slots are not all children or whose later slots are not all 0, a leaf
  // with a non-zero slot, a node not at a multiple of the block size.
  std::vector<std::string> problems;
};

// Walks the directory of `db` from its header's root_offset. A node that
// cannot be read is a problem too.
DirectoryShape read_directory_shape(const DatDatabase& db);

}  // namespace ostrel_dat::fixture
