#include "ostrel_dat/utf16.hpp"

#include <catch2/catch.hpp>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> le_bytes(const std::u16string& units) {
  std::vector<std::uint8_t> out;
  for (const char16_t unit : units) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return out;
}

// A unit-at-a-time converter with no fast path, to compare against.
std::string plain_utf8(const std::u16string& units) {
  std::string out;
  const auto put = [&](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00U);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      put(cp);
    } else if (cp < 0x800) {
      put(0xC0 | (cp >> 6)), put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      put(0xE0 | (cp >> 12)), put(0x80 | ((cp >> 6) & 0x3F)), put(0x80 | (cp & 0x3F));
    } else {
      put(0xF0 | (cp >> 18)), put(0x80 | ((cp >> 12) & 0x3F)), put(0x80 | ((cp >> 6) & 0x3F)),
          put(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string decode(const std::u16string& units) {
  return ostrel_dat::utf8_from_utf16le(le_bytes(units));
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
}

TEST_CASE("a trailing odd byte is ignored", "[utf16]") {
  const std::vector<std::uint8_t> bytes = {'O', 0, 'K', 0, 0xD8};
  CHECK(ostrel_dat::utf8_from_utf16le(bytes) == "OK");
}

TEST_CASE("the ASCII fast path matches a plain converter on random text", "[utf16]") {
  std::mt19937 rng(20240611);
  // Mostly ASCII, so runs long enough for the fast path are common, with
  // every other class of code unit mixed in.
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> length(0, 40);
  const auto random_unit = [&]() -> char16_t {
    const int p = pick(rng);
    const auto in = [&](unsigned lo, unsigned hi) {
      return static_cast<char16_t>(std::uniform_int_distribution<unsigned>(lo, hi)(rng));
    };
    if (p < 75) return in(0x00, 0x7F);
    if (p < 82) return in(0x80, 0x7FF);
    if (p < 89) return in(0x800, 0xD7FF);
    if (p < 93) return in(0xD800, 0xDBFF);
    if (p < 97) return in(0xDC00, 0xDFFF);
    return in(0xE000, 0xFFFF);
  };
  for (int round = 0; round < 5000; ++round) {
    std::u16string units(static_cast<std::size_t>(length(rng)), u'\0');
    for (char16_t& unit : units)
      unit = random_unit();
    const std::string expected = plain_utf8(units);
    const std::string actual = decode(units);
    if (actual != expected) {
      FAIL_CHECK("round " << round << " differs");
      break;
    }
  }
}

TEST_CASE("long ASCII runs match a plain converter wherever one other unit falls", "[utf16]") {
  // Runs long enough for the sixteen- and four-unit paths, with a single unit
  // that is not ASCII (or sits just below the limit) at every position, so
  // that it lands in each lane of a block and in the tail after the blocks.
  const auto other = GENERATE(as<std::u16string>{}, u"\u007F", u"\u0080", u"\u00FF", u"\u0100",
                              u"\u07FF", u"\uFF00", u"\uFFFF", std::u16string{0xD83D, 0xDE00},
                              std::u16string{0xDC00}, std::u16string{0xD800});
  for (std::size_t length = 0; length <= 70; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      std::u16string units;
      for (std::size_t i = 0; i < length; ++i)
        units += static_cast<char16_t>(u'!' + (i * 7) % 90);
      units.insert(at, other);
      if (decode(units) != plain_utf8(units)) {
        FAIL_CHECK("length " << length << ", other unit at " << at);
        return;
      }
    }
  }
}
