// Where a writer puts things: the arithmetic that ArchiveWriter lays an
// archive out with and archive_size() predicts it with.
#pragma once

#include <cstdint>

#include "ostrel_dat/dat_format.hpp"

namespace ostrel_dat::detail {

// The first block: the first multiple of the block size at or after the
// header area's 400 bytes. REQUIRES: block_size > 0.
constexpr std::uint64_t first_block_offset(std::uint32_t block_size) noexcept {
  constexpr std::uint64_t kHeaderEnd = format::kHeaderOffset + format::kHeaderSize;
  return (kHeaderEnd + block_size - 1) / block_size * block_size;
}

// Blocks taken by a chain of `size` bytes: one at least, so that an empty
// item too has a block of its own. REQUIRES: block_size > kBlockLinkSize.
constexpr std::uint64_t chain_blocks(std::uint64_t size, std::uint32_t block_size) noexcept {
  const std::uint64_t payload = block_size - format::kBlockLinkSize;
  return size == 0 ? 1 : (size + payload - 1) / payload;
}

// Bytes taken by that chain.
constexpr std::uint64_t chain_length(std::uint64_t size, std::uint32_t block_size) noexcept {
  return chain_blocks(size, block_size) * block_size;
}

}  // namespace ostrel_dat::detail
