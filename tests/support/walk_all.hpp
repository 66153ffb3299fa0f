// A chain walked to its end for tests: every block it gave, and the error
// that stopped it, if any.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat::fixture {

struct WalkedChain {
  std::vector<ChainBlock> blocks;
  std::optional<DatError> error;
};

WalkedChain walk_all(const DatDatabase& db, std::uint32_t offset, std::uint32_t size);

}  // namespace ostrel_dat::fixture
