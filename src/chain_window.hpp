// The bytes of a source that a chain walk can see without another read: all
// of them when they lie in memory, else what the last positioned read
// brought into a scratch buffer, or, for a source read ahead, what the
// thread's last read of that source brought.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "ostrel_dat/byte_source.hpp"
#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/dat_format.hpp"

namespace ostrel_dat::detail {

inline constexpr std::size_t kLink = format::kBlockLinkSize;

// The most a positioned read takes at once: large enough that the system
// call is cheap beside the copy, small enough that the bytes are still in the
// cache when their payloads are copied out.
inline constexpr std::size_t kRunBytes = 256 * 1024;

// The scratch a window over `source` needs: no read takes more than the
// source holds plus a block's link, nor more than kRunBytes.
inline std::size_t scratch_size(const ByteSource& source) noexcept {
  return static_cast<std::size_t>(std::min<std::uint64_t>(kRunBytes, source.size() + kLink));
}

// The scratch buffer of the calling thread, at least `need` bytes, kept for
// the thread's life so that a fetch allocates nothing but its result. Only a
// call that makes no other reads of the library while it uses the buffer may
// take it.
std::span<std::uint8_t> thread_scratch(std::size_t need);

// A read of scratch_size() bytes that a thread keeps for the next item it
// reads from a source read ahead (ByteSource::read_ahead): items laid out
// one after another then cost a positioned read per kRunBytes, not one or
// more each. A thread keeps two, so that a comparison of two archives keeps
// one each, for the thread's life.
struct HeldRead {
  std::uint64_t source = 0;  // ByteSource::id() of what `bytes` holds; 0 for nothing
  std::uint64_t at = 0;      // where the read began
  std::size_t size = 0;      // the bytes it brought
  std::uint64_t last_use = 0;
  std::size_t capacity = 0;
  std::unique_ptr<std::uint8_t[]> bytes;
};

// The calling thread's held read of `source`, or null.
HeldRead* held_read(std::uint64_t source) noexcept;
// The same, or else the one the thread used least lately, emptied for it;
// either way with room for `need` bytes.
HeldRead& claim_held_read(std::uint64_t source, std::size_t need);

class Window {
 public:
  // `scratch` serves positioned reads; when it is empty, the first read takes
  // the thread's (thread_scratch), or for a source read ahead, its held read.
  explicit Window(const ByteSource& source, std::span<std::uint8_t> scratch = {}) noexcept
      : source_(source), bytes_(source.memory()), scratch_(scratch) {
    if (scratch.empty() && source.read_ahead() && source.method() == ReadMethod::PositionedReads) {
      ahead_ = true;
      held_ = held_read(source.id());
    }
  }

  // The `n` bytes at `pos` if the window holds them, else null.
  const std::uint8_t* find(std::uint64_t pos, std::size_t n) const noexcept {
    if (ahead_) {
      // Another window of the thread may have taken the held read since.
      if (held_ == nullptr || held_->source != source_.id()) return nullptr;
      return within(held_->bytes.get(), held_->at, held_->size, pos, n);
    }
    return within(bytes_.data(), at_, bytes_.size(), pos, n);
  }

  // The `n` bytes at `pos`, 0 < n <= kRunBytes, read into the window when it
  // does not hold them: a positioned read then takes `reach` bytes from `pos`
  // on (at least `n`, at most what the scratch holds). An unexpected end of
  // file where the source ends first.
  std::expected<const std::uint8_t*, std::error_code> get(std::uint64_t pos, std::size_t n,
                                                          std::uint64_t reach) {
    if (const std::uint8_t* held = find(pos, n)) return held;
    if (source_.method() != ReadMethod::PositionedReads) return unexpected_eof();
    if (ahead_) return read_ahead(pos, n);
    if (scratch_.empty()) scratch_ = thread_scratch(scratch_size(source_));
    // More than the scratch holds is more than the source holds.
    if (n > scratch_.size()) return unexpected_eof();
    const auto want =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(reach, n, scratch_.size()));
    auto got = source_.read(pos, want, scratch_.data());
    if (!got) return std::unexpected(got.error());
    bytes_ = *got;
    at_ = pos;
    if (bytes_.size() < n) return unexpected_eof();
    return bytes_.data();
  }

  // Appends the `n` bytes at `pos` to `out`, a window at a time.
  std::expected<void, std::error_code> append(std::uint64_t pos, std::uint64_t n,
                                              std::vector<std::uint8_t>& out);
  // Copies the `n` bytes at `pos` to `to`, a window at a time.
  std::expected<void, std::error_code> copy(std::uint64_t pos, std::uint64_t n, std::uint8_t* to);

  static std::unexpected<std::error_code> unexpected_eof() {
    return std::unexpected(make_error_code(IoErrc::UnexpectedEof));
  }

 private:
  static const std::uint8_t* within(const std::uint8_t* bytes, std::uint64_t at, std::size_t size,
                                    std::uint64_t pos, std::size_t n) noexcept {
    if (pos < at || pos - at > size || size - (pos - at) < n) return nullptr;
    return bytes + (pos - at);
  }

  // A read of scratch_size() bytes from `pos` into the thread's held read of
  // the source.
  std::expected<const std::uint8_t*, std::error_code> read_ahead(std::uint64_t pos, std::size_t n);

  const ByteSource& source_;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
  std::span<std::uint8_t> scratch_;
  bool ahead_ = false;
  HeldRead* held_ = nullptr;
};

// Appends `n` bytes to `out` in pieces of at most 256 bytes: on x86-64 glibc
// a copy of up to 256 bytes takes no loop, which makes a 1 KiB block cheaper
// as four short copies than as one long one.
inline void append_bytes(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t n) {
  constexpr std::size_t kCopyPiece = 256;
  for (std::size_t done = 0; done < n;) {
    const std::size_t piece = std::min(n - done, kCopyPiece);
    out.insert(out.end(), bytes + done, bytes + done + piece);
    done += piece;
  }
}

}  // namespace ostrel_dat::detail
