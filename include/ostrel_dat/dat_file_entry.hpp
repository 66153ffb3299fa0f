// One entry of the archive's directory: 24 bytes, six little-endian fields.
#pragma once

#include <cstdint>
#include <expected>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/dat_format.hpp"

namespace ostrel_dat {

struct DatFileEntry {
  static constexpr std::size_t kSize = format::kEntrySize;

  std::uint32_t bit_flags = 0;  // bit 0: stored compressed; other bits carried
  std::uint32_t id = 0;         // file identifier
  std::uint32_t offset = 0;     // first block of the file's chain
  std::uint32_t size = 0;       // stored bytes (the compressed length if compressed)
  std::uint32_t timestamp = 0;
  std::uint32_t version = 0;

  bool is_compressed() const noexcept { return (bit_flags & 1U) != 0; }

  // Reads one entry. On failure the error names the field
  // ("While parsing field 'bit_flags' in DatFileEntry") and the cursor is back
  // where the record began.
  [[nodiscard]] static std::expected<DatFileEntry, BinReadError> read(ByteCursor& reader);

  friend bool operator==(const DatFileEntry&, const DatFileEntry&) = default;
};

}  // namespace ostrel_dat
