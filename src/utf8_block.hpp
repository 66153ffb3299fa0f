// Stored UTF-16 texts decoded one after another into one block of memory, for
// the lists of texts that string table entries keep.
#pragma once

#include <cstddef>
#include <string_view>

#include "ostrel_dat/string_table_view.hpp"
#include "utf16_paths.hpp"

namespace ostrel_dat::detail {

// Bytes of block that hold the UTF-8 form of `texts` texts of `code_units`
// units in all, written one after another, each followed by a NUL: three
// bytes per unit is the most a text needs (a pair takes four for two units),
// and the slack lets the vector paths run to the end of the last text.
constexpr std::size_t utf8_room(std::size_t code_units, std::size_t texts) noexcept {
  return 3 * code_units + texts + kUtf8Slack;
}

class Utf8Writer {
 public:
  // REQUIRES: [out, end) has utf8_room() of every text that will be put.
  Utf8Writer(char* out, char* end) noexcept
      : out_(out), end_(end), converter_(converter_in_use()) {}

  // Writes the text and a NUL after the previous one; the result, without
  // the NUL, stays valid as long as the block.
  std::string_view put(const Utf16Text& text) noexcept {
    char* start = out_;
    out_ = converter_.convert(text.bytes().data(), text.code_units(), out_, end_);
    const std::string_view written(start, static_cast<std::size_t>(out_ - start));
    *out_++ = '\0';
    return written;
  }

 private:
  char* out_;
  char* end_;
  const Utf16Converter& converter_;
};

}  // namespace ostrel_dat::detail
