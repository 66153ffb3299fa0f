// UTF-8 validation, ASCII runs eight bytes at a time.
#include "utf8_check.hpp"

#include <cstdint>

#include "ostrel_dat/utf8.hpp"
#include "word_scan.hpp"

namespace ostrel_dat::ops {

std::size_t valid_utf8_prefix(std::string_view text) noexcept {
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // Each whole eight-byte word with no byte of 0x80 or above is pure ASCII and is skipped; a
    // tail shorter than eight bytes goes through the byte-by-byte steps below.
    while (i + 8 <= size && !word_scan::has_high(word_scan::load(text.data() + i)))
      i += 8;
    if (i == size) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(text.substr(i));
    // Zero means no well-formed sequence starts at `i`, so the valid prefix ends just before it.
    if (length == 0) return i;
    i += length;
  }
  return size;
}

}  // namespace ostrel_dat::ops
