// Gathering a stored item from its block chain, through any byte source.
//
// Writers lay a chain's blocks out one after another, so a positioned read
// takes a whole run of blocks at once and each link is then checked inside
// the bytes read. A link that leaves the run sends the walk back to reading
// one block at a time, and the reads grow again while the blocks that follow
// are adjacent: a scattered chain costs no more than a read per block, and a
// contiguous one a read per run.
#include "block_chain.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "hex.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/dat_format.hpp"
#include "passed_blocks.hpp"

namespace ostrel_dat::detail {
namespace {

constexpr std::size_t kLink = format::kBlockLinkSize;

// The most a positioned read takes at once: large enough that the system
// call is cheap beside the copy, small enough that the bytes are still in the
// cache when their payloads are copied out.
constexpr std::size_t kRunBytes = 256 * 1024;

// Payloads are appended in pieces of at most this many bytes: on x86-64
// glibc a copy of up to 256 bytes takes no loop, which makes a 1 KiB block
// cheaper as four short copies than as one long one.
constexpr std::size_t kCopyPiece = 256;

void append(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const std::size_t piece = std::min(n - done, kCopyPiece);
    out.insert(out.end(), bytes + done, bytes + done + piece);
    done += piece;
  }
}

// The buffer positioned reads fill: one per thread, kept for the thread's
// life so that a fetch allocates nothing but its result. It grows to what the
// largest source read needs, at most kRunBytes.
std::span<std::uint8_t> run_buffer(std::size_t need) {
  thread_local std::unique_ptr<std::uint8_t[]> buffer;
  thread_local std::size_t size = 0;
  if (size < need) {
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(need);
    size = need;
  }
  return {buffer.get(), size};
}

// The bytes of the source the walk can see without reading: all of them when
// they lie in memory, else what the last positioned read brought in.
class Window {
 public:
  explicit Window(const ByteSource& source) noexcept : source_(source), bytes_(source.memory()) {}

  // The `n` bytes at `pos` if the window holds them, else null.
  const std::uint8_t* find(std::uint64_t pos, std::size_t n) const noexcept {
    if (pos < at_ || pos - at_ > bytes_.size() || bytes_.size() - (pos - at_) < n) return nullptr;
    return bytes_.data() + (pos - at_);
  }

  // The `n` bytes at `pos`, 0 < n <= kRunBytes, read into the window when it
  // does not hold them: a positioned read then takes `reach` bytes from `pos`
  // on (at least `n`, at most what the run buffer holds). An unexpected end
  // of file where the source ends first.
  std::expected<const std::uint8_t*, std::error_code> get(std::uint64_t pos, std::size_t n,
                                                          std::uint64_t reach) {
    if (const std::uint8_t* held = find(pos, n)) return held;
    if (source_.method() != ReadMethod::PositionedReads) return unexpected_eof();
    // No read needs more than the source holds, plus a block's link.
    if (scratch_.empty()) {
      scratch_ = run_buffer(
          static_cast<std::size_t>(std::min<std::uint64_t>(kRunBytes, source_.size() + kLink)));
    }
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
  std::expected<void, std::error_code> copy(std::uint64_t pos, std::uint64_t n,
                                            std::vector<std::uint8_t>& out) {
    while (n > 0) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, kRunBytes));
      auto bytes = get(pos, piece, piece);
      if (!bytes) return std::unexpected(bytes.error());
      append(out, *bytes, piece);
      pos += piece;
      n -= piece;
    }
    return {};
  }

 private:
  static std::unexpected<std::error_code> unexpected_eof() {
    return std::unexpected(make_error_code(IoErrc::UnexpectedEof));
  }

  const ByteSource& source_;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_ = 0;
  std::span<std::uint8_t> scratch_;
};

// The bytes that the next blocks would span, from the link of the first, if
// they lay one after another and gave `missing` payload bytes.
std::uint64_t run_span(std::uint64_t missing, std::uint64_t payload, std::uint64_t block_size) {
  const std::uint64_t full_blocks = (missing - 1) / payload;
  return full_blocks * block_size + kLink + (missing - full_blocks * payload);
}

}  // namespace

std::expected<std::span<const std::uint8_t>, DatError> gather_chain(
    const ByteSource& source, std::uint32_t block_size, std::uint32_t offset, std::uint32_t size,
    std::vector<std::uint8_t>& out) {
  out.clear();
  if (size == 0) return std::span<const std::uint8_t>{};
  // A chain cannot hold more bytes than the source; refusing here keeps a
  // damaged size from allocating up to 4 GiB.
  if (size > source.size()) {
    return std::unexpected(DatError::corruption(
        "item of " + std::to_string(size) + " bytes at offset " + hex(offset) +
        " is larger than the archive (" + std::to_string(source.size()) + " bytes)"));
  }
  const std::uint64_t payload = block_size > kLink ? block_size - kLink : 0;
  // An item in memory whose first block completes it, or whose first link is
  // 0, is one run there: no copy.
  if (const auto memory = source.memory(); std::uint64_t{offset} + kLink + size <= memory.size()) {
    if (size <= payload || ByteCursor::load_u32_le(memory.data() + offset) == 0) {
      return memory.subspan(std::uint64_t{offset} + kLink, size);
    }
  }

  out.reserve(size);
  Window window(source);
  PassedBlocks passed(block_size);
  std::uint64_t at = offset;
  // How far a positioned read may look ahead: the whole run at the start of
  // the chain; one block after a link that leaves the run; doubling with each
  // read while blocks are adjacent again.
  std::uint64_t reach = kRunBytes;
  bool adjacent = true;
  for (;;) {
    if (!passed.enter(at)) {
      return std::unexpected(DatError::corruption("block chain starting at " + hex(offset) +
                                                  " passes block " + hex(at) + " twice"));
    }
    const std::uint64_t missing = size - out.size();
    const std::uint64_t take = std::min(missing, payload);
    // A block too large for one read is taken in pieces.
    const bool whole = kLink + take <= kRunBytes;
    const std::size_t head = whole ? static_cast<std::size_t>(kLink + take) : kLink;
    const std::uint8_t* block = window.find(at, head);
    if (block == nullptr) {
      reach = adjacent ? std::min<std::uint64_t>(2 * reach, kRunBytes) : block_size;
      const std::uint64_t ahead = payload == 0 ? kLink : run_span(missing, payload, block_size);
      auto got = window.get(at, head, std::min(reach, ahead));
      if (!got) return std::unexpected(DatError(got.error()));
      block = *got;
    }
    const std::uint32_t link = ByteCursor::load_u32_le(block);
    if (whole) {
      append(out, block + kLink, static_cast<std::size_t>(take));
    } else if (auto copied = window.copy(at + kLink, take, out); !copied) {
      return std::unexpected(DatError(copied.error()));
    }
    if (out.size() == size) break;
    if (link == 0) {
      auto rest = window.copy(at + kLink + take, size - out.size(), out);
      if (!rest) return std::unexpected(DatError(rest.error()));
      break;
    }
    if (payload == 0) {
      return std::unexpected(DatError::corruption("block size " + std::to_string(block_size) +
                                                  " leaves no room for data in the chain at " +
                                                  hex(offset)));
    }
    adjacent = link == at + block_size;
    at = link;
  }
  return std::span<const std::uint8_t>(out);
}

}  // namespace ostrel_dat::detail
