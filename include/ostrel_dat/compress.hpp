// Compression of file payloads: the inverse of decompress_lrs. A payload is
// the 4-byte little-endian size of the data, then groups of one control byte
// (bits from 0x80 down, one per token) and up to eight tokens: a clear bit is
// one literal byte, a set bit a copy of 2 to 17 bytes from 1 to 4095 bytes
// back in the output.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_error.hpp"

namespace ostrel_dat {

enum class CompressionLevel : std::uint8_t {
  Fast,  // the default: greedy matching, close to Best in size
  Best,  // an optimal parse: the fewest bits this token format allows
};

// "fast" (also "default") and "best"; and back.
std::string_view to_string(CompressionLevel level) noexcept;
std::optional<CompressionLevel> parse_compression_level(std::string_view name) noexcept;

// A payload that decompress_lrs expands back to exactly `data`, with no copy
// reaching before the start or past the declared size, and no distance 0.
// The bytes depend on the data and the level alone. Fails only for data of
// 4 GiB or more, whose size the payload cannot declare (Other).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> compress_lrs(
    std::span<const std::uint8_t> data, CompressionLevel level = CompressionLevel::Fast);

// Compresses one payload after another, keeping its working memory (hash
// tables, and for Best two bytes per byte of the largest input so far) for
// the next. One compressor serves one thread at a time.
class Compressor {
 public:
  Compressor();
  ~Compressor();
  Compressor(Compressor&&) noexcept;
  Compressor& operator=(Compressor&&) noexcept;

  // compress_lrs(data, level) into `out`, whose capacity is reused; on
  // failure `out` is left empty. `data` must not lie in `out`.
  [[nodiscard]] std::expected<void, DatError> compress_into(std::span<const std::uint8_t> data,
                                                            CompressionLevel level,
                                                            std::vector<std::uint8_t>& out);

 private:
  struct Tables;
  std::unique_ptr<Tables> tables_;
};

}  // namespace ostrel_dat
