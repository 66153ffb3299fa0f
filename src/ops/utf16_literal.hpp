// A search pattern that is a plain ASCII literal, looked for in stored
// UTF-16 texts without decoding them: each character of the pattern is one
// code unit of a match, whatever the text holds around it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ostrel_dat::ops {

class Utf16Literal {
 public:
  // The literal `pattern` stands for, when it is one: non-empty ASCII with
  // no regular-expression syntax in it (any ASCII with `fixed_strings`).
  // With `ignore_case`, each letter also matches the other letters of its
  // simple case folding orbit, as RE2 folds them: both ASCII cases, and
  // U+212A KELVIN SIGN for k, U+017F LATIN SMALL LETTER LONG S for s.
  static std::optional<Utf16Literal> of(std::string_view pattern, bool fixed_strings,
                                        bool ignore_case);

  // Whether the text (little-endian code units; an odd last byte is not
  // one) holds the literal. Gives what a match on the text's UTF-8 gives:
  // no character the literal matches is a surrogate, or U+FFFD, or decodes
  // to more than one unit.
  bool found_in(std::span<const std::uint8_t> utf16le) const noexcept;

 private:
  // The code units each character of the pattern matches, repeated to fill.
  using Units = std::array<std::uint16_t, 3>;
  bool matches_at(const std::uint8_t* text) const noexcept;

  std::vector<Units> units_;
};

}  // namespace ostrel_dat::ops
