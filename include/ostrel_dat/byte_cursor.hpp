// Bounds-checked reader over borrowed bytes. Every read either returns its
// value and advances, or returns BinReadError::end_of_data and leaves the
// position where it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "ostrel_dat/bin_read_error.hpp"

namespace ostrel_dat {

enum class Endian : std::uint8_t { Little, Big };

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> data) noexcept : data_(data) {}

  std::size_t position() const noexcept { return pos_; }
  std::size_t size() const noexcept { return data_.size(); }
  std::size_t remaining() const noexcept { return data_.size() - pos_; }
  std::span<const std::uint8_t> data() const noexcept { return data_; }
  // Moves to `position`, clamped to the end; record readers use it to rewind.
  void set_position(std::size_t position) noexcept {
    pos_ = position < data_.size() ? position : data_.size();
  }

  [[nodiscard]] std::expected<std::uint8_t, BinReadError> read_u8() noexcept {
    if (remaining() < 1) return fail(1);
    return data_[pos_++];
  }

  [[nodiscard]] std::expected<std::uint16_t, BinReadError> read_u16(
      Endian endian = Endian::Little) noexcept {
    if (remaining() < 2) return fail(2);
    const std::uint8_t* p = data_.data() + pos_;
    pos_ += 2;
    return endian == Endian::Little ? load_u16_le(p)
                                    : static_cast<std::uint16_t>(p[1] | (p[0] << 8));
  }

  [[nodiscard]] std::expected<std::uint32_t, BinReadError> read_u32(
      Endian endian = Endian::Little) noexcept {
    if (remaining() < 4) return fail(4);
    const std::uint8_t* p = data_.data() + pos_;
    pos_ += 4;
    return endian == Endian::Little ? load_u32_le(p)
                                    : (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                          (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
  }

  // Borrows the next `count` bytes.
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, BinReadError> read_bytes(
      std::size_t count) noexcept {
    if (remaining() < count) return fail(count);
    auto out = data_.subspan(pos_, count);
    pos_ += count;
    return out;
  }

  // The little-endian loads of the library, unchecked: `p` must point at 2 or
  // 4 readable bytes.
  static std::uint16_t load_u16_le(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
  static std::uint32_t load_u32_le(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
  }

 private:
  std::unexpected<BinReadError> fail(std::size_t needed) const;

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace ostrel_dat
