// A search asked about a stored (UTF-16) text must answer as it does for the
// same text decoded, whichever way it searches: plain literals are looked
// for in the UTF-16 itself, everything else in the UTF-8.
#include <catch2/catch.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel_dat/ops/text_search.hpp"
#include "ostrel_dat/utf16.hpp"

namespace ostrel_dat::ops {
namespace {

void append_unit(std::vector<std::uint8_t>& out, std::uint32_t unit) {
  out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
  out.push_back(static_cast<std::uint8_t>(unit >> 8));
}

// Code points (or lone surrogates) as UTF-16LE.
void append_utf16(std::vector<std::uint8_t>& out, std::u32string_view text) {
  for (const char32_t c : text) {
    if (c < 0x10000) {
      append_unit(out, c);
    } else {
      append_unit(out, 0xD800 + ((c - 0x10000) >> 10));
      append_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
}

CompiledSearch compiled(const std::string& pattern, bool ignore_case, bool fixed) {
  SearchOptions options;
  options.pattern = pattern;
  options.ignore_case = ignore_case;
  options.fixed_strings = fixed;
  auto search = CompiledSearch::compile(options);
  REQUIRE(search);
  return std::move(*search);
}

}  // namespace

TEST_CASE("ops search: a stored text matches as its UTF-8 does, wherever the match stands") {
  const auto [pattern, middle] = GENERATE(table<std::string, std::u32string>({
      {"the", U"the"},
      {"the", U"THE"},
      {"the", U"tHe"},
      {"the", U"th"},  // cut short
      {"kiss", U"\u212Ai\u017F\u017F"},  // KELVIN SIGN and LONG S fold to k and s
      {"KISS", U"kiSs"},
      {"a.b", U"a.b"},  // syntax: through RE2
      {"a.b", U"axb"},
      {"a b", U"a b"},
      {"%1", U"%1"},
      {"x", U"\u00D7"},  // MULTIPLICATION SIGN is no x
      {"i", U"\u0130\u0131"},  // dotted capital and dotless small i are no i
      {"\u00E9t\u00E9", U"\u00C9T\u00C9"},  // beyond ASCII: through RE2
      {"\uFFFD", std::u32string{0xD800}},  // a lone surrogate reads as U+FFFD
      {"a\uFFFD", U"a\uFFFD"},
      {"s", std::u32string{0xDC00, 0xD800}},
  }));
  const bool ignore_case = GENERATE(false, true);
  const bool fixed = GENERATE(false, true);
  const CompiledSearch search = compiled(pattern, ignore_case, fixed);
  std::string scratch;
  // Every position before and after the match, across the eight units a
  // literal is compared at once, and an odd byte at the end.
  for (std::size_t before = 0; before < 20; before += 3) {
    for (std::size_t after = 0; after < 12; after += 5) {
      for (const bool odd : {false, true}) {
        std::vector<std::uint8_t> stored;
        append_utf16(stored, std::u32string(before, U'-') + middle + std::u32string(after, U'-'));
        if (odd) stored.push_back('t');
        const std::string decoded = utf8_from_utf16le(stored);
        CAPTURE(pattern, ignore_case, fixed, decoded, odd);
        const bool matches = search.matches_text(decoded);
        CHECK(search.matches_stored(stored, scratch) == matches);
        if (search.rules_out_stored(stored)) CHECK_FALSE(matches);
      }
    }
  }
}

TEST_CASE("ops search: an ASCII character ignoring case matches exactly what RE2 folds to it") {
  // Every character but the surrogates, one after another, in UTF-8: RE2
  // finds each one that a one-character pattern matches.
  std::u32string every;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c < 0xD800 || c > 0xDFFF) every += c;
  }
  std::vector<std::uint8_t> every_stored;
  append_utf16(every_stored, every);
  const std::string every_decoded = utf8_from_utf16le(every_stored);
  std::vector<char32_t> at_offset(every_decoded.size());
  std::size_t offset = 0;
  for (const char32_t c : every) {
    at_offset[offset] = c;
    offset += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  const std::size_t bmp_units = 0x10000 - 0x800;
  const std::span<const std::uint8_t> beyond_bmp(every_stored.data() + 2 * bmp_units,
                                                 every_stored.size() - 2 * bmp_units);

  std::string scratch;
  for (unsigned ascii = 0; ascii < 0x80; ++ascii) {
    CAPTURE(ascii);
    const CompiledSearch search = compiled(std::string(1, static_cast<char>(ascii)), true, true);
    std::vector<char32_t> by_re2;
    for (const auto span : search.find_in_text(every_decoded))
      by_re2.push_back(at_offset[span.begin]);
    // The stored side one character at a time through the BMP; no
    // character beyond it (a surrogate pair) can fold to ASCII.
    std::vector<char32_t> by_stored;
    for (std::size_t i = 0; i < bmp_units; ++i) {
      const std::span<const std::uint8_t> one(every_stored.data() + 2 * i, 2);
      if (search.matches_stored(one, scratch)) by_stored.push_back(every[i]);
    }
    CHECK_FALSE(search.matches_stored(beyond_bmp, scratch));
    CHECK(by_stored == by_re2);
  }
}

}  // namespace ostrel_dat::ops
