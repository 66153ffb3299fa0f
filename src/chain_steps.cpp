// The errors that refuse a chain, built out of the walk's loop.
#include "chain_steps.hpp"

#include <string>

#include "ostrel_dat/hex.hpp"

namespace ostrel_dat::detail {

// A size equal to the source's size passes, and `offset` serves only the message.
std::expected<void, DatError> check_item_size(const ByteSource& source, std::uint32_t offset,
                                              std::uint32_t size) {
  if (size <= source.size()) return {};
  return std::unexpected(DatError::corruption(
      "item of " + std::to_string(size) + " bytes at offset " + hex_id(offset) +
      " is larger than the archive (" + std::to_string(source.size()) + " bytes)"));
}

// Raised when block_size is at most the 4-byte link and the chain still needs a second block.
DatError ChainSteps::no_room() const {
  return DatError::corruption("block size " + std::to_string(block_size_) +
                              " leaves no room for data in the chain at " + hex_id(offset_));
}

// `at` is the block the walk met again.
DatError ChainSteps::passed_twice(std::uint64_t at) const {
  return DatError::corruption("block chain starting at " + hex_id(offset_) + " passes block " +
                              hex_id(at) + " twice");
}

}  // namespace ostrel_dat::detail
