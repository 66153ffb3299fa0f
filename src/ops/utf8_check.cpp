// UTF-8 validation, ASCII runs eight bytes at a time.
#include "utf8_check.hpp"

#include <cstdint>

#include "word_scan.hpp"

namespace ostrel_dat::ops {

std::size_t valid_utf8_prefix(std::string_view text) noexcept {
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    while (i + 8 <= size && !word_scan::has_high(word_scan::load(text.data() + i)))
      i += 8;
    if (i == size) break;
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    // The ranges of the Unicode Standard's table of well-formed sequences:
    // the second byte's range rules out overlong forms, surrogates and
    // values above U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (size - i < length) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return i;
    }
    i += length;
  }
  return size;
}

}  // namespace ostrel_dat::ops
