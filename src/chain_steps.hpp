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
#include <utility>

#include "chain_window.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "passed_blocks.hpp"

namespace ostrel_dat::detail {

// Corruption for an item larger than the source: a chain cannot hold more
// bytes than the source, and refusing early keeps a damaged size from
// allocating up to 4 GiB. Nothing for an item that may fit.
std::expected<void, DatError> check_item_size(const ByteSource& source, std::uint32_t offset,
                                              std::uint32_t size);

// One block as the walk meets it.
struct ChainStep {
  std::uint64_t at = 0;      // the block's offset: its link, then its payload
  std::uint32_t link = 0;    // as stored
  std::uint64_t done = 0;    // item bytes given by the blocks before this one
  std::uint64_t take = 0;    // payload bytes from at + 4 within the block
  std::uint64_t length = 0;  // payload bytes it gives from at + 4: `take`, or with link 0
                             // every byte still missing
  // With payloads read: the block's `take` payload bytes, when they came in
  // with its link (valid until the window reads again); else null.
  const std::uint8_t* payload = nullptr;
};

// What a visitor of steps asks for next.
enum class StepsGo : std::uint8_t { On, Pause, Stop };

class ChainSteps {
 public:
  // REQUIRES: check_item_size(source, offset, size) passed. With
  // `read_payloads`, each block's payload is read with its link where it fits
  // one read; without, only the links are read and each payload is checked to
  // lie within the source. `scratch` serves the window (see Window).
  ChainSteps(const ByteSource& source, std::uint32_t block_size, std::uint32_t offset,
             std::uint32_t size, bool read_payloads, std::span<std::uint8_t> scratch = {}) noexcept
      : window_(source, scratch),
        source_size_(source.size()),
        block_size_(block_size),
        offset_(offset),
        size_(size),
        read_payloads_(read_payloads),
        passed_(block_size),
        at_(offset),
        missing_(size) {}

  Window& window() noexcept { return window_; }

  // Walks on from where the last call stopped, calling `visit(const
  // ChainStep&)` for each block met until the blocks met hold the item, or
  // `visit` answers StepsGo::Pause (the next call resumes after that block)
  // or StepsGo::Stop (the walk is over; the visitor keeps its reason). Io
  // where the source ends before a link or a payload, or a read fails;
  // Corruption for a chain that needs a second block when blocks hold no
  // payload, and for a chain that comes back to a block it has met.
  template <typename Visit>
  std::expected<void, DatError> walk(Visit&& visit) {
    // The state lives in locals while the loop runs: stores of payload bytes
    // could alias members, which would then be reloaded for every block.
    const std::uint64_t block_size = block_size_;
    const std::uint64_t payload = block_size > kLink ? block_size - kLink : 0;
    const bool read_payloads = read_payloads_;
    std::uint64_t at = at_;
    std::uint64_t missing = missing_;
    std::uint64_t reach = reach_;
    std::uint32_t link = link_;
    bool adjacent = adjacent_;
    bool started = started_;
    const auto save = [&] {
      at_ = at;
      missing_ = missing;
      reach_ = reach;
      link_ = link;
      adjacent_ = adjacent;
      started_ = started;
    };
    const auto fail = [&](DatError error) {
      save();
      return std::unexpected(std::move(error));
    };
    while (missing > 0) {
      if (started) {
        if (payload == 0) return fail(no_room());
        adjacent = link == at + block_size;
        at = link;
      }
      started = true;
      if (!passed_.enter(at)) return fail(passed_twice(at));
      const std::uint64_t take = std::min(missing, payload);
      // A block too large for one read is taken in pieces by the visitor.
      const bool whole = read_payloads && kLink + take <= kRunBytes;
      const std::size_t head = whole ? static_cast<std::size_t>(kLink + take) : kLink;
      const std::uint8_t* block = window_.find(at, head);
      if (block == nullptr) {
        // How far a positioned read may look ahead: the whole run at the
        // start of the chain; one block after a link that leaves the run;
        // doubling with each read while blocks are adjacent again.
        reach = adjacent ? std::min<std::uint64_t>(2 * reach, kRunBytes) : block_size;
        auto got = window_.get(at, head, std::min(reach, run_span(missing, payload, block_size)));
        if (!got) return fail(got.error());
        block = *got;
      }
      link = ByteCursor::load_u32_le(block);
      const std::uint64_t length = link == 0 ? missing : take;
      if (!read_payloads && at + kLink + length > source_size_) {
        return fail(make_error_code(IoErrc::UnexpectedEof));
      }
      const ChainStep step{at,   link,   size_ - missing,
                           take, length, whole ? block + kLink : nullptr};
      missing -= length;
      const StepsGo go = visit(step);
      if (go != StepsGo::On) {
        if (go == StepsGo::Stop) missing = 0;
        break;
      }
    }
    save();
    return {};
  }

 private:
  // The bytes that the blocks still to come would span, from the link of the
  // first, if they lay one after another.
  static std::uint64_t run_span(std::uint64_t missing, std::uint64_t payload,
                                std::uint64_t block_size) noexcept {
    if (payload == 0) return kLink;
    const std::uint64_t full_blocks = (missing - 1) / payload;
    return full_blocks * block_size + kLink + (missing - full_blocks * payload);
  }

  DatError no_room() const;
  DatError passed_twice(std::uint64_t at) const;

  Window window_;
  std::uint64_t source_size_;
  std::uint32_t block_size_;
  std::uint32_t offset_;
  std::uint64_t size_;
  bool read_payloads_;
  PassedBlocks passed_;
  // Where the walk stands between calls.
  std::uint64_t at_;
  std::uint64_t missing_;
  std::uint64_t reach_ = kRunBytes;
  std::uint32_t link_ = 0;  // of the block at at_
  bool adjacent_ = true;
  bool started_ = false;
};

}  // namespace ostrel_dat::detail
