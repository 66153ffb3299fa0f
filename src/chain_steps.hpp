// The one walk of a block chain: every rule that decides which blocks a
// stored item occupies and when its chain is refused lives here, under both
// the gather of an item's bytes and the public walk that lists its blocks.
//
// A block gives block_size - 4 payload bytes after its link, except that a
// block whose link is 0 gives every byte still missing in one run; the link
// of the block that completes the item is read but not followed.
//
// Writers lay a chain's blocks out one after another, so a positioned read
// takes a whole run of blocks at once and each link is then found inside the
// bytes read. A link that leaves the run sends the walk back to reading one
// block at a time, and the reads grow again while the blocks that follow are
// adjacent: a scattered chain costs no more than a read per block, and a
// contiguous one a read per run.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "chain_window.hpp"
#include "hex.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "passed_blocks.hpp"

namespace ostrel_dat::detail {

// Corruption for an item larger than the source: a chain cannot hold more
// bytes than the source, and refusing early keeps a damaged size from
// allocating up to 4 GiB. Nothing for an item that may fit.
inline std::expected<void, DatError> check_item_size(const ByteSource& source, std::uint32_t offset,
                                                     std::uint32_t size) {
  if (size <= source.size()) return {};
  return std::unexpected(DatError::corruption(
      "item of " + std::to_string(size) + " bytes at offset " + hex(offset) +
      " is larger than the archive (" + std::to_string(source.size()) + " bytes)"));
}

// One block as the walk meets it.
struct ChainStep {
  std::uint64_t at = 0;      // the block's offset: its link, then its payload
  std::uint32_t link = 0;    // as stored
  std::uint64_t done = 0;    // item bytes given by the blocks before this one
  std::uint64_t take = 0;    // payload bytes from at + 4 within the block
  std::uint64_t length = 0;  // payload bytes it gives from at + 4: `take`, or with link 0 all
                             // that are missing
  // With payloads read: the block's `take` payload bytes, when they came in
  // with its link (valid until the window reads again); else null.
  const std::uint8_t* payload = nullptr;
};

class ChainSteps {
 public:
  // REQUIRES: check_item_size(source, offset, size) passed. With
  // `read_payloads`, each block's payload is read with its link where it fits
  // one read; without, only the links are read and each payload is checked to
  // lie within the source.
  ChainSteps(Window& window, const ByteSource& source, std::uint32_t block_size,
             std::uint32_t offset, std::uint32_t size, bool read_payloads) noexcept
      : window_(window),
        source_size_(source.size()),
        block_size_(block_size),
        payload_(block_size > kLink ? block_size - kLink : 0),
        offset_(offset),
        at_(offset),
        missing_(size),
        size_(size),
        read_payloads_(read_payloads),
        passed_(block_size) {}

  // Steps onto the next block; false once the blocks met hold the item. Io
  // where the source ends before a link or a payload, or a read fails;
  // Corruption for a chain that needs a second block when blocks hold no
  // payload, and for a chain that comes back to a block it has met.
  std::expected<bool, DatError> next(ChainStep& step) {
    if (missing_ == 0) return false;
    if (started_) {
      if (payload_ == 0) {
        return std::unexpected(DatError::corruption("block size " + std::to_string(block_size_) +
                                                    " leaves no room for data in the chain at " +
                                                    hex(offset_)));
      }
      adjacent_ = link_ == at_ + block_size_;
      at_ = link_;
    }
    started_ = true;
    if (!passed_.enter(at_)) {
      return std::unexpected(DatError::corruption("block chain starting at " + hex(offset_) +
                                                  " passes block " + hex(at_) + " twice"));
    }
    const std::uint64_t take = std::min(missing_, payload_);
    // A block too large for one read is taken in pieces by the caller.
    const bool whole = read_payloads_ && kLink + take <= kRunBytes;
    const std::size_t head = whole ? static_cast<std::size_t>(kLink + take) : kLink;
    const std::uint8_t* block = window_.find(at_, head);
    if (block == nullptr) {
      // How far a positioned read may look ahead: the whole run at the start
      // of the chain; one block after a link that leaves the run; doubling
      // with each read while blocks are adjacent again.
      reach_ = adjacent_ ? std::min<std::uint64_t>(2 * reach_, kRunBytes) : block_size_;
      auto got = window_.get(at_, head, std::min(reach_, run_span()));
      if (!got) return std::unexpected(DatError(got.error()));
      block = *got;
    }
    link_ = ByteCursor::load_u32_le(block);
    const std::uint64_t length = link_ == 0 ? missing_ : take;
    if (!read_payloads_ && at_ + kLink + length > source_size_) {
      return std::unexpected(DatError(make_error_code(IoErrc::UnexpectedEof)));
    }
    step = {at_, link_, size_ - missing_, take, length, whole ? block + kLink : nullptr};
    missing_ -= length;
    return true;
  }

 private:
  // The bytes that the blocks still to come would span, from the link of the
  // first, if they lay one after another.
  std::uint64_t run_span() const noexcept {
    if (payload_ == 0) return kLink;
    const std::uint64_t full_blocks = (missing_ - 1) / payload_;
    return full_blocks * block_size_ + kLink + (missing_ - full_blocks * payload_);
  }

  Window& window_;
  std::uint64_t source_size_;
  std::uint64_t block_size_;
  std::uint64_t payload_;
  std::uint32_t offset_;
  std::uint64_t at_;
  std::uint32_t link_ = 0;  // of the block at at_
  std::uint64_t missing_;
  std::uint64_t size_;
  bool read_payloads_;
  bool started_ = false;
  bool adjacent_ = true;
  std::uint64_t reach_ = kRunBytes;
  PassedBlocks passed_;
};

}  // namespace ostrel_dat::detail
