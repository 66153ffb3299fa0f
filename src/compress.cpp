// Compression of file payloads. For now every byte is a literal: correct, and
// the shape of the API, until the match finders land.
#include "ostrel_dat/compress.hpp"

#include <limits>

namespace ostrel_dat {

std::string_view to_string(CompressionLevel level) noexcept {
  return level == CompressionLevel::Best ? "best" : "fast";
}

std::optional<CompressionLevel> parse_compression_level(std::string_view name) noexcept {
  if (name == "fast" || name == "default") return CompressionLevel::Fast;
  if (name == "best") return CompressionLevel::Best;
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, DatError> compress_lrs(std::span<const std::uint8_t> data,
                                                                CompressionLevel /*level*/) {
  if (data.size() > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(DatError::other("cannot compress 4 GiB or more: the payload declares "
                                           "its size in 32 bits"));
  std::vector<std::uint8_t> out;
  out.reserve(4 + data.size() + data.size() / 8 + 1);
  const auto size = static_cast<std::uint32_t>(data.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 8 == 0) out.push_back(0);  // eight literals behind each control byte
    out.push_back(data[i]);
  }
  return out;
}

}  // namespace ostrel_dat
