// The blocks a file's stored bytes occupy: the offsets of its chain in the
// order the chain visits them, as the viewer's file details show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat::cli {

struct ChainBlocks {
  std::vector<std::uint32_t> offsets;
  // Set when the walk stopped early: a link that cannot be read, a chain
  // that comes back to a block, or more blocks than asked for.
  std::string problem;
};

// Follows the chain of `entry` the way a read of its stored bytes does: each
// block gives block_size - 4 bytes, a block whose link is 0 gives all the
// bytes still missing, and the link of the block that completes the file is
// not followed. Lists at most `max_blocks` offsets.
ChainBlocks chain_blocks(const DatDatabase& db, const DatFileEntry& entry, std::size_t max_blocks);

}  // namespace ostrel_dat::cli
