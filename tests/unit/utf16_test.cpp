// UTF-16 decoding on every path this machine has (scalar, SSE4.1, AVX2),
// each compared with the plain converter of the test support.
#include "ostrel_dat/utf16.hpp"

#include <catch2/catch.hpp>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/plain_utf16.hpp"

namespace {

std::vector<std::uint8_t> le_bytes(const std::u16string& units) {
  std::vector<std::uint8_t> out;
  for (const char16_t unit : units) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return out;
}

using ostrel_dat::detail::Utf16Path;

std::string plain_utf8(const std::u16string& units) {
  return ostrel_dat::fixture::plain_utf8_from_utf16le(le_bytes(units));
}

// The paths to test: every one this machine can run.
std::vector<Utf16Path> paths() {
  std::vector<Utf16Path> out;
  for (const auto path : {Utf16Path::Scalar, Utf16Path::Sse41, Utf16Path::Avx2}) {
    if (ostrel_dat::detail::utf16_path_available(path)) out.push_back(path);
  }
  return out;
}

const char* path_name(Utf16Path path) {
  switch (path) {
    case Utf16Path::Scalar:
      return "scalar";
    case Utf16Path::Sse41:
      return "SSE4.1";
    case Utf16Path::Avx2:
      return "AVX2";
  }
  return "?";
}

// Decodes on `path` in all three ways (new string, reused buffer, length
// alone) and returns the new string once the three agree.
std::string decode_on(const std::u16string& units, Utf16Path path) {
  const auto bytes = le_bytes(units);
  std::string text = ostrel_dat::detail::utf8_from_utf16le(bytes, path);
  std::string buffer = "left over from an earlier text";
  ostrel_dat::detail::utf8_from_utf16le(bytes, buffer, path);
  if (buffer != text) return "buffer differs: " + buffer;
  if (ostrel_dat::detail::utf8_length_of_utf16le(bytes, path) != text.size()) {
    return "length differs for: " + text;
  }
  return text;
}

std::string decode(const std::u16string& units) {
  return ostrel_dat::utf8_from_utf16le(le_bytes(units));
}

// Checks every path against the plain converter on `units`; names the first
// path that differs.
bool all_paths_match(const std::u16string& units) {
  const std::string expected = plain_utf8(units);
  for (const Utf16Path path : paths()) {
    if (decode_on(units, path) != expected) {
      UNSCOPED_INFO("path " << path_name(path) << ", " << units.size() << " units");
      return false;
    }
  }
  return true;
}

}  // namespace

TEST_CASE("UTF-16 decodes to UTF-8 with surrogates joined or replaced", "[utf16]") {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600
  const auto [units, expected] = GENERATE_COPY(table<std::u16string, std::string>({
      {u"", ""},
      {u"Hi", "Hi"},
      {std::u16string{0x0000, u'a'}, std::string("\0a", 2)},
      {std::u16string{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF},
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      {std::u16string{0xD83D, 0xDE00}, grin},
      {std::u16string{0xD800, u'A'}, fffd + "A"},
      {std::u16string{0xDE00}, fffd},
      {std::u16string{0xD83D}, fffd},
      {std::u16string{0xDE00, 0xD83D}, fffd + fffd},
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, fffd + grin},
      // Runs of ASCII around non-ASCII, across four-unit boundaries.
      {u"abcdefg\u00e9hijklmnop", "abcdefg\xC3\xA9hijklmnop"},
      {std::u16string{u'a', u'b', u'c', 0xD83D, 0xDE00, u'd', u'e', u'f', u'g', u'h'},
       "abc" + grin + "defgh"},
  }));
  CHECK(decode(units) == expected);
  for (const Utf16Path path : paths()) {
    INFO("path " << path_name(path));
    CHECK(decode_on(units, path) == expected);
  }
}

TEST_CASE("a trailing odd byte is ignored", "[utf16]") {
  const std::vector<std::uint8_t> bytes = {'O', 0, 'K', 0, 0xD8};
  CHECK(ostrel_dat::utf8_from_utf16le(bytes) == "OK");
}

TEST_CASE("every path matches the plain converter on random mixes of scripts", "[utf16]") {
  std::mt19937 rng(20240611);
  const auto in = [&](unsigned lo, unsigned hi) {
    return static_cast<char16_t>(std::uniform_int_distribution<unsigned>(lo, hi)(rng));
  };
  // Each text draws its units from one mix, weighted towards one script, so
  // that whole vector blocks of every kind occur as well as mixed ones.
  struct Mix {
    const char* name;
    int ascii, two_byte, three_byte, high, low;  // percentages; the rest U+E000..U+FFFF
  };
  const Mix mixes[] = {
      {"ASCII", 95, 2, 1, 1, 1},    {"Latin", 60, 38, 1, 1, 0}, {"Cyrillic", 15, 84, 1, 0, 0},
      {"CJK", 10, 2, 85, 1, 1},     {"even", 20, 20, 20, 15, 15},
      {"surrogates", 5, 5, 5, 40, 40},
  };
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<std::size_t> length(0, 140);
  for (const Mix& mix : mixes) {
    INFO("mix " << mix.name);
    for (int round = 0; round < 1500; ++round) {
      std::u16string units(length(rng), u'\0');
      for (char16_t& unit : units) {
        int p = percent(rng);
        if ((p -= mix.ascii) < 0) {
          unit = in(0x00, 0x7F);
        } else if ((p -= mix.two_byte) < 0) {
          unit = in(0x80, 0x7FF);
        } else if ((p -= mix.three_byte) < 0) {
          unit = in(0x800, 0xD7FF);
        } else if ((p -= mix.high) < 0) {
          unit = in(0xD800, 0xDBFF);
        } else if ((p -= mix.low) < 0) {
          unit = in(0xDC00, 0xDFFF);
        } else {
          unit = in(0xE000, 0xFFFF);
        }
      }
      if (!all_paths_match(units)) {
        FAIL_CHECK("round " << round << " differs");
        break;
      }
    }
  }
}

TEST_CASE("every path matches the plain converter wherever one other unit falls", "[utf16]") {
  // Runs of one script, of lengths around the vector widths, with a unit or
  // pair of another class at every position, so that it lands in each lane of
  // a block, across block edges and in the tail after the blocks.
  const auto base = GENERATE(as<std::u16string>{}, u"!", u"\u00E9", u"\u0416", u"\u65E5");
  const auto other = GENERATE(as<std::u16string>{}, u"\u007F", u"\u0080", u"\u00FF", u"\u07FF",
                              u"\u0800", u"\uFF00", u"\uFFFF", std::u16string{0xD83D, 0xDE00},
                              std::u16string{0xDC00}, std::u16string{0xD800},
                              std::u16string{0xD800, 0xD800, 0xDC00});
  for (std::size_t length = 0; length <= 70; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::u16string units;
      for (std::size_t i = 0; i < length; ++i)
        units += static_cast<char16_t>(base[0] + (i * 7) % 90);
      units.insert(at, other);
      if (!all_paths_match(units)) {
        FAIL_CHECK("length " << length << ", other unit at " << at);
        return;
      }
    }
  }
}

TEST_CASE("well-formed UTF-8 encodes to UTF-16 code units", "[utf16][utf16_encode]") {
  // The bounds of each sequence length, U+0000, and the code points beside
  // the surrogates.
  const auto [text, units] = GENERATE(table<std::string, std::u16string>({
      {"", u""},
      {std::string("a\0b", 3), std::u16string{u'a', 0, u'b'}},
      {"\x7F\xC2\x80\xDF\xBF", std::u16string{0x7F, 0x80, 0x7FF}},
      {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
       std::u16string{0x800, 0xD7FF, 0xE000, 0xFFFF}},
      {"\xF0\x90\x80\x80", std::u16string{0xD800, 0xDC00}},
      {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
      {"\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
      {"Gr\u00FC\u00DFe", u"Gr\u00FC\u00DFe"},
  }));
  CAPTURE(text);
  std::vector<std::uint8_t> out{0xAA};
  const auto appended = ostrel_dat::append_utf16le_from_utf8(text, out);
  REQUIRE(appended.has_value());
  CHECK(*appended == units.size());
  auto expected = le_bytes(units);
  expected.insert(expected.begin(), 0xAA);
  CHECK(out == expected);
}

TEST_CASE("ill-formed UTF-8 is refused at its first bad sequence, appending nothing",
          "[utf16][utf16_encode]") {
  const auto [text, offset] = GENERATE(table<std::string, std::size_t>({
      {"\x80", 0},              // a continuation byte alone
      {"ab\xBF", 2},            // the same after ASCII
      {"a\xC0\xAF", 1},         // overlong '/'
      {"\xC1\xBF", 0},          // overlong, two bytes
      {"\xE0\x9F\xBF", 0},      // overlong, three bytes
      {"\xF0\x8F\xBF\xBF", 0},  // overlong, four bytes
      {"x\xED\xA0\x80", 1},     // an encoded high surrogate
      {"\xED\xBF\xBF", 0},      // an encoded low surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},  // never a lead byte
      {"\xFF", 0},              // nor is FF
      {"ok\xE2\x82", 2},        // cut short by the end
      {"\xE2\x82\x61", 0},      // cut short by an ASCII byte
      {"\xF0\x9F\x98", 0},      // a four-byte form cut short
      {"\xC3\xA9\xC3", 2},      // good, then cut short
  }));
  CAPTURE(text);
  std::vector<std::uint8_t> out{1, 2, 3};
  const auto appended = ostrel_dat::append_utf16le_from_utf8(text, out);
  REQUIRE_FALSE(appended.has_value());
  CHECK(appended.error().offset == offset);
  CHECK(out == std::vector<std::uint8_t>{1, 2, 3});
}

TEST_CASE("encoding gives back the units that decode to the text", "[utf16][utf16_encode]") {
  // Random well-formed UTF-16 from every plane; decoded, then encoded again.
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::uint32_t> code_point(0, 0x10FFFF - 0x800);
  for (int round = 0; round < 200; ++round) {
    std::u16string units;
    const int length = static_cast<int>(rng() % 40);
    for (int i = 0; i < length; ++i) {
      std::uint32_t cp = code_point(rng);
      if (cp >= 0xD800) cp += 0x800;  // no surrogates
      if (cp < 0x10000) {
        units.push_back(static_cast<char16_t>(cp));
      } else {
        units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      }
    }
    std::vector<std::uint8_t> out;
    const auto appended = ostrel_dat::append_utf16le_from_utf8(decode(units), out);
    REQUIRE(appended.has_value());
    REQUIRE(out == le_bytes(units));
  }
}
