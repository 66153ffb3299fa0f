// Walking a chain to its end.
#include "support/walk_all.hpp"

namespace ostrel_dat::fixture {

WalkedChain walk_all(const DatDatabase& db, std::uint32_t offset, std::uint32_t size) {
  WalkedChain out;
  ChainWalk walk = db.walk_chain(offset, size);
  for (;;) {
    auto block = walk.next();
    if (!block) {
      out.error = std::move(block.error());
      // A walk that failed is over; one that goes on is reported as failing
      // in its own way.
      if (auto after = walk.next(); !after || after->has_value()) {
        out.error = DatError::other("the walk goes on after its error");
      }
      return out;
    }
    if (!*block) return out;
    out.blocks.push_back(**block);
  }
}

}  // namespace ostrel_dat::fixture
