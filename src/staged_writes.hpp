// Bytes written to a sink in order from a start offset, gathered into writes
// of up to kStagingSize bytes: a chain of small blocks costs a few large
// writes, and memory stays bounded whatever the block size. Chains are laid
// out here, as runs of consecutive blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "ostrel_dat/archive_sink.hpp"
#include "ostrel_dat/dat_error.hpp"

namespace ostrel_dat::detail {

class StagedWrites {
 public:
  static constexpr std::size_t kStagingSize = std::size_t{256} * 1024;

  // `staging` is the caller's buffer, reused from one use to the next.
  StagedWrites(ArchiveSink& sink, std::vector<std::uint8_t>& staging,
               std::uint64_t offset) noexcept;

  [[nodiscard]] std::expected<void, DatError> put(std::span<const std::uint8_t> bytes);
  [[nodiscard]] std::expected<void, DatError> put_u32(std::uint32_t value);
  [[nodiscard]] std::expected<void, DatError> put_zeros(std::uint64_t count);
  // Puts `item` as a chain of consecutive blocks, starting at offset():
  // each block's link is the next block's offset, 0 on the last, whose
  // payload is padded with zeros. An empty item takes one block.
  // REQUIRES: offset() is where the chain's first block goes, and the chain
  // ends within 32-bit offsets; block_size > 4.
  [[nodiscard]] std::expected<void, DatError> put_chain(std::uint32_t block_size,
                                                        std::span<const std::uint8_t> item);
  // Writes what is gathered.
  [[nodiscard]] std::expected<void, DatError> flush();

  // Where the next byte goes.
  std::uint64_t offset() const noexcept { return start_ + staging_.size(); }

 private:
  [[nodiscard]] std::expected<void, DatError> flush_if_full();

  ArchiveSink& sink_;
  std::vector<std::uint8_t>& staging_;
  std::uint64_t start_;  // where the staged bytes go
};

}  // namespace ostrel_dat::detail
