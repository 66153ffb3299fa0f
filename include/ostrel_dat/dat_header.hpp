// The archive header: 80 bytes at file offset 320, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/dat_format.hpp"

namespace ostrel_dat {

enum class DatKind : std::uint8_t { Portal = 0, Cell = 1, Local = 2, Unknown = 3 };

std::string_view to_string(DatKind kind) noexcept;

struct DatHeader {
  static constexpr std::uint64_t kFileOffset = format::kHeaderOffset;
  static constexpr std::size_t kSize = format::kHeaderSize;
  static constexpr std::uint32_t kMagic = format::kMagic;

  std::uint32_t magic = 0;
  std::uint32_t block_size = 0;
  std::uint32_t file_size = 0;
  std::uint32_t dataset = 0;
  std::uint32_t subset = 0;
  std::uint32_t free_head = 0;
  std::uint32_t free_tail = 0;
  std::uint32_t free_count = 0;
  std::uint32_t root_offset = 0;
  std::uint32_t new_lru = 0;
  std::uint32_t old_lru = 0;
  std::uint32_t use_lru = 0;
  std::uint32_t master_map_id = 0;
  std::uint32_t engine_version = 0;
  std::uint32_t game_version = 0;
  std::array<std::uint8_t, 16> version_string{};
  std::uint32_t version_minor = 0;

  // Portal for (0x5442, 1024, 1), Cell for (0x5442, 256, 2), Local for any
  // other combination with the magic, Unknown without it.
  DatKind dat_kind() const noexcept;

  // Reads the seventeen fields from the cursor. On failure the error names the
  // field ("While parsing field 'magic' in DatHeader") and the cursor is back
  // where the record began.
  [[nodiscard]] static std::expected<DatHeader, BinReadError> read(ByteCursor& reader);

  friend bool operator==(const DatHeader&, const DatHeader&) = default;
};

}  // namespace ostrel_dat
