// Well-formed UTF-8, as the Unicode standard's table of byte sequences has
// it: the lead byte decides how many continuation bytes follow and the range
// the first of them falls in, which is what rules out overlong forms,
// surrogates and values above U+10FFFF. One table for every reader of UTF-8
// from outside: the writers that refuse it, the exports that replace it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ostrel_dat {

// The length (1 to 4) of the well-formed sequence that starts `text`, or 0
// when it starts none (or is empty). Then `subpart`, if given, is the length
// of the ill-formed start that one U+FFFD replaces (the maximal subpart of a
// sequence: the lead and the continuation bytes that were right so far).
constexpr std::size_t utf8_sequence_length(std::string_view text,
                                           std::size_t* subpart = nullptr) noexcept {
  if (subpart != nullptr) *subpart = 1;
  if (text.empty()) return 0;
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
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
    return 0;  // a continuation byte, C0, C1 or F5..FF: never a lead
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= text.size()) return 0;
    const auto b = static_cast<std::uint8_t>(text[k]);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    if (subpart != nullptr) *subpart = k + 1;
  }
  return length;
}

}  // namespace ostrel_dat
