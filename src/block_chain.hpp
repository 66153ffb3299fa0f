// Block chains: every stored item of an archive, a file or a directory node,
// is the payloads of a chain of blocks. A block is a 4-byte link to the next
// block (0 on the last one) and block_size - 4 payload bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "ostrel_dat/byte_source.hpp"
#include "ostrel_dat/dat_error.hpp"

namespace ostrel_dat::detail {

// Gathers the `size` bytes of the item whose chain starts at `offset`. Each
// block gives block_size - 4 bytes after its link, except that a block whose
// link is 0 gives all bytes still missing in one run; the link of the block
// that completes the item is read but not followed.
//
// The view returned lies in the source's memory when the item lies there in
// one run; otherwise in `out`, which then holds the item and whose capacity
// is reused. Errors: Io where the source ends before a block or a run does,
// or a read fails; Corruption for an item larger than the source, for a chain
// that needs a second block when blocks hold no payload, and for a chain that
// comes back to a block it has read.
[[nodiscard]] std::expected<std::span<const std::uint8_t>, DatError> gather_chain(
    const ByteSource& source, std::uint32_t block_size, std::uint32_t offset, std::uint32_t size,
    std::vector<std::uint8_t>& out);

}  // namespace ostrel_dat::detail
