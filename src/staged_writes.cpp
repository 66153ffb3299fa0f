// Staged writes and the chains of blocks made of them.
#include "staged_writes.hpp"

#include <algorithm>
#include <array>

#include "ostrel_dat/dat_format.hpp"

namespace ostrel_dat::detail {

StagedWrites::StagedWrites(ArchiveSink& sink, std::vector<std::uint8_t>& staging,
                           std::uint64_t offset) noexcept
    : sink_(sink), staging_(staging), start_(offset) {
  // Clears bytes left from an earlier use of the caller's buffer, so they are not written. start_
  // is the sink offset of the first staged byte.
  staging_.clear();
}

std::expected<void, DatError> StagedWrites::flush_if_full() {
  // put and put_zeros never fill past kStagingSize, so a full buffer is exactly kStagingSize.
  return staging_.size() < kStagingSize ? std::expected<void, DatError>{} : flush();
}

std::expected<void, DatError> StagedWrites::flush() {
  if (staging_.empty()) return {};
  // On a failed write, the staged bytes and start_ stay as they were.
  if (auto written = sink_.write_at(start_, staging_); !written) return written;
  start_ += staging_.size();
  staging_.clear();
  return {};
}

std::expected<void, DatError> StagedWrites::put(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // Fills only the free room, then flushes. With 10 bytes free and 100 to put, 10 go now, a
    // flush follows, and then the other 90.
    const std::size_t take = std::min(bytes.size(), kStagingSize - staging_.size());
    staging_.insert(staging_.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (auto flushed = flush_if_full(); !flushed) return flushed;
  }
  return {};
}

std::expected<void, DatError> StagedWrites::put_u32(std::uint32_t value) {
  // The value is stored little-endian, low byte first.
  const std::array<std::uint8_t, 4> bytes{
      static_cast<std::uint8_t>(value & 0xFFU), static_cast<std::uint8_t>((value >> 8) & 0xFFU),
      static_cast<std::uint8_t>((value >> 16) & 0xFFU), static_cast<std::uint8_t>(value >> 24)};
  return put(bytes);
}

std::expected<void, DatError> StagedWrites::put_zeros(std::uint64_t count) {
  while (count > 0) {
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, kStagingSize - staging_.size()));
    staging_.insert(staging_.end(), take, 0);
    count -= take;
    if (auto flushed = flush_if_full(); !flushed) return flushed;
  }
  return {};
}

std::expected<void, DatError> StagedWrites::put_chain(std::uint32_t block_size,
                                                      std::span<const std::uint8_t> item) {
  // The payload is the block minus its 4-byte link, for example 16 - 4 = 12.
  const std::size_t payload = block_size - format::kBlockLinkSize;
  // do-while gives an empty item one block, with link 0 and an all-zero payload.
  do {
    const std::size_t take = std::min(item.size(), payload);
    const bool last = take == item.size();
    // offset() is this block's start, so the link points just past it. A 20-byte item at offset
    // 1000 with 16-byte blocks gives links 1016 and 0. The second block holds 8 bytes and 4 zeros.
    const std::uint64_t next = last ? 0 : offset() + block_size;
    if (auto r = put_u32(static_cast<std::uint32_t>(next)); !r) return r;
    if (auto r = put(item.first(take)); !r) return r;
    if (auto r = put_zeros(payload - take); !r) return r;
    item = item.subspan(take);
  } while (!item.empty());
  return {};
}

}  // namespace ostrel_dat::detail
