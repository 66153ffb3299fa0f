// The blocks of a stored item's chain, as a reader walks them. A block is a
// 4-byte link to the next block (0 on the last one) and block_size - 4
// payload bytes; a block whose link is 0 gives every byte still missing in
// one run, and the link of the block that completes the item is read but not
// followed. The walk keeps exactly the rules and errors of fetching: it is the
// same walk, reporting the blocks it meets instead of gathering their bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "ostrel_dat/dat_error.hpp"

namespace ostrel_dat {

class DatDatabase;

// One block of a chain and the payload it gives.
struct ChainBlock {
  std::uint32_t offset = 0;       // file offset of the block: its link, then its payload
  std::uint32_t link = 0;         // as stored: the next block, or 0 on the last
  std::uint32_t item_offset = 0;  // item position of the first payload byte it gives
  std::uint32_t length = 0;       // payload bytes it gives, from offset + 4 on

  friend bool operator==(const ChainBlock&, const ChainBlock&) = default;
};

// A walk in progress, made by DatDatabase::walk_chain. It reads the links
// it needs, a run of adjacent blocks per positioned read, and checks that
// each block's payload lies within the archive without reading it.
//
// REQUIRES: the archive outlives the walk and stays where it is (not moved
// from). One walk serves one thread at a time; separate walks of one archive
// may run on separate threads.
class ChainWalk {
 public:
  ChainWalk(ChainWalk&&) noexcept;
  ChainWalk& operator=(ChainWalk&&) noexcept;
  ChainWalk(const ChainWalk&) = delete;
  ChainWalk& operator=(const ChainWalk&) = delete;
  ~ChainWalk();

  // The next block in chain order, or nullopt once the blocks given hold the
  // whole item (at once for an item of 0 bytes). The errors are those of
  // fetching the item: Corruption for an item larger than the archive, for a
  // chain that needs a second block when blocks hold no payload, and for a
  // chain that comes back to a block; Io where the archive ends before a
  // link or a payload, or a read fails. After an error the walk is over and
  // gives nullopt.
  [[nodiscard]] std::expected<std::optional<ChainBlock>, DatError> next();

 private:
  friend class DatDatabase;
  struct State;
  explicit ChainWalk(std::unique_ptr<State> state) noexcept;

  std::unique_ptr<State> state_;
};

}  // namespace ostrel_dat
