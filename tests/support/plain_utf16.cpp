/*
 * Converts UTF-16LE bytes to UTF-8 one code unit at a time. plain_utf8_from_utf16le joins
 * surrogate pairs into code points, and append_utf8 writes each code point as one to four bytes.
 */
#include "support/plain_utf16.hpp"

namespace ostrel_dat::fixture {
namespace {

// Picks the encoded length by code point range; surrogate pairs yield at most 0x10FFFF, so four
// bytes is the most written.
void append_utf8(std::string& out, std::uint32_t cp) {
  const auto byte = [](std::uint32_t v) { return static_cast<char>(v & 0xFFU); };
  if (cp < 0x80U) {
    out.push_back(byte(cp));
  } else if (cp < 0x800U) {
    out.push_back(byte(0xC0U | (cp >> 6)));
    out.push_back(byte(0x80U | (cp & 0x3FU)));
  } else if (cp < 0x10000U) {
    out.push_back(byte(0xE0U | (cp >> 12)));
    out.push_back(byte(0x80U | ((cp >> 6) & 0x3FU)));
    out.push_back(byte(0x80U | (cp & 0x3FU)));
  } else {
    out.push_back(byte(0xF0U | (cp >> 18)));
    out.push_back(byte(0x80U | ((cp >> 12) & 0x3FU)));
    out.push_back(byte(0x80U | ((cp >> 6) & 0x3FU)));
    out.push_back(byte(0x80U | (cp & 0x3FU)));
  }
}

}  // namespace

std::string plain_utf8_from_utf16le(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size() / 2;
  const auto unit_at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  };
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t unit = unit_at(i);
    if (unit >= 0xD800U && unit <= 0xDBFFU && i + 1 < n) {
      const std::uint32_t next = unit_at(i + 1);
      if (next >= 0xDC00U && next <= 0xDFFFU) {
        // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        append_utf8(out, 0x10000U + ((unit - 0xD800U) << 10) + (next - 0xDC00U));
        ++i;
        continue;
      }
    }
    append_utf8(out, unit >= 0xD800U && unit <= 0xDFFFU ? 0xFFFDU : unit);
  }
  return out;
}

}  // namespace ostrel_dat::fixture
