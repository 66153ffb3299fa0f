// Expansion of compressed payloads.
//
// Layout: a 4-byte little-endian output size, then groups of one control byte
// and up to eight tokens, taken from the control byte's top bit down. A clear
// bit is a literal byte; a set bit is a two-byte copy b1 b2 of
// (b2 & 0x0F) + 2 bytes from (b1 | (b2 & 0xF0) << 4) bytes back. Distance 0
// ends the stream.
//
// The decoder writes into a buffer sized once up front. Away from the ends of
// input and output it takes a whole group at a time, with no bound checked
// inside the group: literal runs and copies move in fixed-size blocks that may
// write past the token's end, into room the next tokens overwrite. Partial
// groups and groups near an end go token by token, and anything at an edge (a
// distance reaching before the start of the output, a copy cut by the
// declared size) goes byte by byte, which keeps the format's exact behaviour
// there.
#include "ostrel_dat/decompress.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "ostrel_dat/byte_cursor.hpp"

namespace ostrel_dat {
namespace {

constexpr std::size_t kMaxLiteralRun = 8;  // one group of literal tokens
// A whole group reads at most its control byte, seven copy tokens and an
// eight-byte literal block; it writes at most eight longest copies, plus what
// the widest block copy writes past a copy's end.
constexpr std::size_t kGroupInput = 1 + 7 * 2 + kMaxLiteralRun;
constexpr std::size_t kGroupOutput = 8 * kMaxCopyLength + 16;

// Copies `length` bytes from `distance` back, where 2 <= distance < length:
// the copy reads bytes it has just written, so the output repeats the last
// `distance` bytes. Every chunk copied doubles the repeated span, and a span
// that is a whole number of periods long can be copied without overlap.
void repeat_pattern(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  const std::uint8_t* const pattern = dst - distance;
  std::size_t span = distance;
  while (length > 0) {
    const std::size_t chunk = std::min(span, length);
    std::memcpy(dst, pattern, chunk);
    dst += chunk;
    length -= chunk;
    span += chunk;
  }
}

// A copy of at most kMaxCopyLength bytes from `distance` back, where
// 8 <= distance, in blocks that write 24 or 32 bytes from `dst`. A block
// may read what an earlier block of the same copy wrote, so blocks are no
// wider than the distance.
inline void copy_wide(std::uint8_t* dst, std::size_t distance) {
  const std::uint8_t* const src = dst - distance;
  if (distance >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + 16, src + 16, 16);
    return;
  }
  std::memcpy(dst, src, 8);
  std::memcpy(dst + 8, src + 8, 8);
  std::memcpy(dst + 16, src + 16, 8);
}

// A copy of exactly `length` bytes from `distance` back, where
// 1 <= distance <= the bytes before `dst`.
inline void copy_exact(std::uint8_t* dst, std::size_t distance, std::size_t length) {
  if (distance >= length) {
    std::memcpy(dst, dst - distance, length);
  } else if (distance == 1) {
    std::memset(dst, dst[-1], length);
  } else {
    repeat_pattern(dst, distance, length);
  }
}

// The exact rule for every copied byte: stop when the output is full, and read
// from the first byte while the distance still reaches before the start.
// Returns the new output length.
std::size_t copy_careful(std::uint8_t* out, std::size_t len, std::size_t limit,
                         std::size_t distance, std::size_t length) {
  for (; length > 0 && len < limit; --length, ++len) {
    out[len] = out[distance > len ? 0 : len - distance];
  }
  return len;
}

class Expander {
 public:
  Expander(std::span<const std::uint8_t> tokens, std::uint8_t* out, std::size_t limit)
      : in_(tokens.data()), in_size_(tokens.size()), out_(out), limit_(limit) {}

  // Decodes until the output is full, the input ends or the stream stops;
  // returns the number of bytes produced.
  std::size_t run() {
    while (len_ < limit_ && pos_ < in_size_) {
      if (bit_ == 0) {
        if (in_size_ - pos_ >= kGroupInput && limit_ - len_ >= kGroupOutput) {
          if (!groups()) break;
          continue;
        }
        control_ = in_[pos_++];
        bit_ = 0x80;
      }
      const bool keep_going = (control_ & bit_) != 0 ? copy() : literals();
      if (!keep_going) break;
    }
    return len_;
  }

 private:
  // Whole groups, as long as there is room for a group's worst case on both
  // sides. Positions are kept in locals: stores through the output could
  // alias the members.
  bool groups() {
    const std::uint8_t* in = in_ + pos_;
    const std::uint8_t* const in_last = in_ + in_size_ - kGroupInput;
    std::uint8_t* const out = out_;
    std::size_t len = len_;
    const std::size_t len_last = limit_ - kGroupOutput;
    bool keep_going = true;
    while (keep_going && in <= in_last && len <= len_last) {
      keep_going = group(in, out, len);
    }
    pos_ = static_cast<std::size_t>(in - in_);
    len_ = len;
    return keep_going;
  }

  bool group(const std::uint8_t*& in, std::uint8_t* const out, std::size_t& len) {
    const std::uint8_t control_byte = *in++;
    if (control_byte == 0) {  // eight literals, as in data that does not compress
      std::memcpy(out + len, in, kMaxLiteralRun);
      in += kMaxLiteralRun;
      len += kMaxLiteralRun;
      return true;
    }
    auto control = static_cast<unsigned>(control_byte) << 24;
    for (int tokens_left = 8; tokens_left > 0;) {
      if ((control & 0x80000000U) == 0) {
        const int run = std::min(std::countl_zero(control), tokens_left);
        std::memcpy(out + len, in, kMaxLiteralRun);
        in += run;
        len += static_cast<std::size_t>(run);
        control <<= run;
        tokens_left -= run;
        continue;
      }
      const std::uint8_t b1 = in[0];
      const std::uint8_t b2 = in[1];
      in += 2;
      control <<= 1;
      --tokens_left;
      const std::size_t distance = b1 | (std::size_t{b2} & 0xF0U) << 4;
      const std::size_t length = (b2 & 0x0FU) + 2;
      if (distance == 0 || len == 0) return false;  // end marker, or nothing to copy from
      if (distance <= len) {
        // Short periods repeat faster through the exact copy than through
        // blocks that would read back bytes stored moments before.
        if (distance >= 8) {
          copy_wide(out + len, distance);
        } else {
          copy_exact(out + len, distance, length);
        }
        len += length;
      } else {
        len = copy_careful(out, len, limit_, distance, length);
      }
    }
    return true;
  }

  // Takes the literals from the current control bit down to the next set bit
  // or the end of the group: one to eight bytes.
  bool literals() {
    const int tokens_left = std::countr_zero(bit_) + 1;  // the current one included
    const auto below = static_cast<std::uint8_t>(control_ << (8 - tokens_left));
    const auto count = static_cast<std::size_t>(std::min(std::countl_zero(below), tokens_left));
    if (in_size_ - pos_ >= kMaxLiteralRun && limit_ - len_ >= kMaxLiteralRun) {
      // A fixed-size copy beats a variable one; the bytes past the run are
      // overwritten by the next tokens or cut off at the end.
      std::memcpy(out_ + len_, in_ + pos_, kMaxLiteralRun);
      pos_ += count;
      len_ += count;
      bit_ = static_cast<std::uint8_t>(bit_ >> count);
      return true;
    }
    if (pos_ >= in_size_) return false;  // the control byte was the last input byte
    out_[len_++] = in_[pos_++];
    bit_ >>= 1;
    return true;
  }

  bool copy() {
    if (in_size_ - pos_ < 2) return false;
    const std::uint8_t b1 = in_[pos_];
    const std::uint8_t b2 = in_[pos_ + 1];
    pos_ += 2;
    bit_ >>= 1;
    const std::size_t distance = b1 | (std::size_t{b2} & 0xF0U) << 4;
    const std::size_t length = (b2 & 0x0FU) + 2;
    if (distance == 0 || len_ == 0) return false;  // end marker, or nothing to copy from

    if (distance <= len_ && length <= limit_ - len_) {
      std::uint8_t* const dst = out_ + len_;
      if (distance >= kMaxCopyLength && limit_ - len_ >= kMaxCopyLength) {
        // Fixed size, as for literals: the excess is overwritten later.
        std::memcpy(dst, dst - distance, kMaxCopyLength);
      } else {
        copy_exact(dst, distance, length);
      }
      len_ += length;
    } else {
      len_ = copy_careful(out_, len_, limit_, distance, length);
    }
    return true;
  }

  const std::uint8_t* in_;
  std::size_t in_size_;
  std::size_t pos_ = 0;
  std::uint8_t* out_;
  std::size_t limit_;
  std::size_t len_ = 0;
  std::uint8_t control_ = 0;
  std::uint8_t bit_ = 0;
};

}  // namespace

std::vector<std::uint8_t> decompress_lrs(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> output;
  decompress_lrs_into(input, output);
  give_back_reserve(output);
  return output;
}

void give_back_reserve(std::vector<std::uint8_t>& expanded) {
  if (expanded.capacity() > expanded.size()) expanded.shrink_to_fit();
}

std::optional<std::uint32_t> declared_size(std::span<const std::uint8_t> payload) noexcept {
  if (payload.size() < kDeclaredSizeBytes) return std::nullopt;
  return ByteCursor::load_u32_le(payload.data());
}

void decompress_lrs_into(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output) {
  const std::optional<std::uint32_t> declared = declared_size(input);
  if (!declared) {
    output.assign(input.begin(), input.end());
    return;
  }
  const auto tokens = input.subspan(kDeclaredSizeBytes);
  // The bound is also the limit the decoder checks: when it is below the
  // declared size, the input cannot produce enough bytes to reach either.
  const auto limit = static_cast<std::size_t>(expansion_bound(input.size(), *declared));

  output.resize(limit);
  output.resize(Expander(tokens, output.data(), limit).run());
}

std::vector<std::uint8_t> expand_if_compressed(const DatFileEntry& entry,
                                               std::vector<std::uint8_t>&& stored) {
  if (!entry.is_compressed()) return std::move(stored);
  return decompress_lrs(stored);
}

}  // namespace ostrel_dat
