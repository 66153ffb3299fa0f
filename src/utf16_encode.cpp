// UTF-8 to UTF-16: the encoder beside the decoders of utf16.cpp. Writers
// refuse what they cannot store faithfully, so ill-formed UTF-8 is an error
// here rather than a replacement character.
#include <cstddef>
#include <cstdint>

#include "ostrel_dat/utf16.hpp"
#include "ostrel_dat/utf8.hpp"

namespace ostrel_dat {
namespace {

void put_unit(std::vector<std::uint8_t>& out, std::uint32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFFU));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

}  // namespace

std::expected<std::size_t, Utf8Error> append_utf16le_from_utf8(std::string_view text,
                                                               std::vector<std::uint8_t>& out) {
  const std::size_t before = out.size();
  out.reserve(before + 2 * text.size());
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::uint8_t b0 = byte(i);
    if (b0 < 0x80) {
      put_unit(out, b0);
      ++units;
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text.substr(i));
    if (length == 0) {
      out.resize(before);
      return std::unexpected(Utf8Error{i});
    }
    std::uint32_t cp = b0 & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k)
      cp = (cp << 6) | (byte(i + k) & 0x3FU);
    if (cp < 0x10000U) {
      put_unit(out, cp);
      ++units;
    } else {
      put_unit(out, 0xD800U + ((cp - 0x10000U) >> 10));
      put_unit(out, 0xDC00U + ((cp - 0x10000U) & 0x3FFU));
      units += 2;
    }
    i += length;
  }
  return units;
}

}  // namespace ostrel_dat
