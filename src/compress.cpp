// Compression of file payloads: the levels' names, the size check, and the
// tables a Compressor keeps for each level.
#include "ostrel_dat/compress.hpp"

#include <limits>

#include "lzss_best.hpp"
#include "lzss_fast.hpp"

namespace ostrel_dat {

// Working memory for both levels, kept across calls so that repeated compressions with one
// Compressor reuse it.
struct Compressor::Tables {
  lzss::FastTables fast;
  lzss::BestScratch best;
};

std::string_view to_string(CompressionLevel level) noexcept {
  // Any level other than Best is named "fast".
  return level == CompressionLevel::Best ? "best" : "fast";
}

std::optional<CompressionLevel> parse_compression_level(std::string_view name) noexcept {
  // "default" is accepted as another name for Fast; matching is exact, and any other name gives
  // nullopt.
  if (name == "fast" || name == "default") return CompressionLevel::Fast;
  if (name == "best") return CompressionLevel::Best;
  return std::nullopt;
}

Compressor::Compressor() : tables_(std::make_unique<Tables>()) {}
Compressor::~Compressor() = default;
Compressor::Compressor(Compressor&&) noexcept = default;
Compressor& Compressor::operator=(Compressor&&) noexcept = default;

std::expected<void, DatError> Compressor::compress_into(std::span<const std::uint8_t> data,
                                                        CompressionLevel level,
                                                        std::vector<std::uint8_t>& out) {
  // Cleared first, so `out` is empty when the size check fails.
  out.clear();
  // Exactly 4294967295 bytes still passes; one more is refused.
  if (data.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(
        DatError::other("cannot compress 4 GiB or more: the payload declares "
                        "its size in 32 bits"));
  if (!tables_) tables_ = std::make_unique<Tables>();  // moved from
  if (level == CompressionLevel::Best) {
    lzss::encode_best(data, tables_->best, out);
  } else {
    lzss::encode_fast(data, tables_->fast, out);
  }
  return {};
}

std::expected<std::vector<std::uint8_t>, DatError> compress_lrs(std::span<const std::uint8_t> data,
                                                                CompressionLevel level) {
  std::vector<std::uint8_t> out;
  // A temporary Compressor allocates fresh tables for this one call; keeping a Compressor avoids
  // that across many payloads.
  if (auto done = Compressor().compress_into(data, level, out); !done)
    return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace ostrel_dat
