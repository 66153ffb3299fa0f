// UTF-8 to UTF-16: the encoder beside the decoders of utf16.cpp. Writers
// refuse what they cannot store faithfully, so ill-formed UTF-8 is an error
// here rather than a replacement character.
#include <cstddef>
#include <cstdint>

#include "ostrel_dat/utf16.hpp"

namespace ostrel_dat {
namespace {

// The well-formed byte sequences (the Unicode standard's table of them): the
// lead byte decides how many continuation bytes follow, and the range the
// first of them must fall in, which is what excludes overlong forms,
// surrogates and values above U+10FFFF.
struct Lead {
  std::uint8_t continuations;
  std::uint8_t low;  // the first continuation byte's range
  std::uint8_t high;
};

constexpr Lead lead_of(std::uint8_t b) noexcept {
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};  // a continuation byte, C0, C1 or F5..FF: never a lead
}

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
    const Lead lead = lead_of(b0);
    const std::size_t length = std::size_t{lead.continuations} + 1;
    bool ok = lead.continuations != 0 && text.size() - i >= length && byte(i + 1) >= lead.low &&
              byte(i + 1) <= lead.high;
    for (std::size_t k = 2; ok && k < length; ++k)
      ok = (byte(i + k) & 0xC0U) == 0x80U;
    if (!ok) {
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
