// The window's copies, and the buffers each thread keeps for positioned
// reads.
#include "chain_window.hpp"

#include <array>
#include <memory>

namespace ostrel_dat::detail {
namespace {

// The pair of positioned reads a thread keeps for sources read ahead, plus a counter that stamps
// each use so that claim_held_read can pick the slot used least lately.
struct HeldReads {
  std::array<HeldRead, 2> reads;
  std::uint64_t uses = 0;
};

HeldReads& thread_held_reads() noexcept {
  // thread_local gives every thread its own pair, so a held read is only ever seen by windows on
  // the thread that filled it and needs no lock.
  thread_local HeldReads held;
  return held;
}

}  // namespace

HeldRead* held_read(std::uint64_t source) noexcept {
  HeldReads& held = thread_held_reads();
  for (HeldRead& read : held.reads) {
    // A source of 0 marks an empty slot, so a lookup for 0 never matches, not even a slot that was
    // just emptied.
    if (read.source == source && source != 0) {
      // Restamping on a hit keeps this slot from being the next one claimed for another source.
      read.last_use = ++held.uses;
      return &read;
    }
  }
  return nullptr;
}

HeldRead& claim_held_read(std::uint64_t source, std::size_t need) {
  HeldRead* read = held_read(source);
  if (read == nullptr) {
    HeldReads& held = thread_held_reads();
    // With no match, the slot with the smaller stamp is reused: with stamps 5 and 9, the slot
    // stamped 5 is taken; two fresh slots both at 0 give the first.
    read = &*std::min_element(
        held.reads.begin(), held.reads.end(),
        [](const HeldRead& a, const HeldRead& b) { return a.last_use < b.last_use; });
    // Emptied before any read, so a later held_read for the old source finds nothing rather than
    // bytes that are about to be overwritten.
    read->source = 0;
    read->size = 0;
    read->last_use = ++held.uses;
  }
  // A new buffer holds nothing, so the slot is emptied again; the buffer only grows and its bytes
  // are left uninitialised until a read fills them.
  if (read->capacity < need) {
    read->source = 0;
    read->size = 0;
    read->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(need);
    read->capacity = need;
  }
  return *read;
}

std::span<std::uint8_t> thread_scratch(std::size_t need) {
  // Kept for the thread's life and only grown, so the span returned can be longer than `need`;
  // callers get its full size.
  thread_local std::unique_ptr<std::uint8_t[]> buffer;
  thread_local std::size_t size = 0;
  if (size < need) {
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(need);
    size = need;
  }
  return {buffer.get(), size};
}

std::expected<void, std::error_code> Window::append(std::uint64_t pos, std::uint64_t n,
                                                    std::vector<std::uint8_t>& out) {
  while (n > 0) {
    // Each piece is at most kRunBytes, which keeps within get's bound on `n`, and `reach` equals
    // the piece so a read fetches no more than that piece.
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, kRunBytes));
    auto bytes = get(pos, piece, piece);
    // On failure, `out` keeps whatever earlier pieces appended.
    if (!bytes) return std::unexpected(bytes.error());
    append_bytes(out, *bytes, piece);
    pos += piece;
    n -= piece;
  }
  return {};
}

std::expected<void, std::error_code> Window::copy(std::uint64_t pos, std::uint64_t n,
                                                  std::uint8_t* to) {
  while (n > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, kRunBytes));
    auto bytes = get(pos, piece, piece);
    if (!bytes) return std::unexpected(bytes.error());
    std::copy_n(*bytes, piece, to);
    to += piece;
    pos += piece;
    n -= piece;
  }
  return {};
}

std::expected<const std::uint8_t*, std::error_code> Window::read_ahead(std::uint64_t pos,
                                                                       std::size_t n) {
  // For a small source this is its size plus one link; for a source of 1000 bytes the read asks
  // for 1000 + kLink bytes, not kRunBytes.
  const std::size_t want = scratch_size(source_);
  // More than a read takes is more than the source holds.
  if (n > want) return unexpected_eof();
  HeldRead& held = claim_held_read(source_.id(), want);
  // Pointing the window at the claimed slot lets find serve later requests from this read.
  held_ = &held;
  // Whatever the read brings, the old bytes are gone.
  held.source = 0;
  // If the read fails the slot stays empty, since its source was cleared above.
  auto got = source_.read(pos, want, held.bytes.get());
  if (!got) return std::unexpected(got.error());
  held.source = source_.id();
  held.at = pos;
  // Near the end of the source the read can bring fewer than `want` bytes; `size` records what
  // actually arrived.
  held.size = got->size();
  // The short read stays held and labelled with its source, so bytes it did bring can still serve
  // later finds.
  if (held.size < n) return unexpected_eof();
  return held.bytes.get();
}

}  // namespace ostrel_dat::detail
