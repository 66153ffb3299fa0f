// String table payloads, read both ways: big-endian is refused before any
// byte is taken; little-endian gives a table of well-formed UTF-8 texts or
// end-of-data with the cursor back at the start. The input is also decoded
// as UTF-16 whole, against a plain one-unit-at-a-time decoder. Counts in the payload are
// trusted for reading only, so a huge count in a few bytes must not allocate
// (the run's -malloc_limit_mb catches it if it does).
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.hpp"
#include "ostrel_dat/string_table.hpp"
#include "ostrel_dat/utf16.hpp"

using namespace ostrel_dat;

namespace {

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above
// U+10FFFF.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0U) == 0xC0) {
      extra = 1;
      cp = b0 & 0x1FU;
    } else if ((b0 & 0xF0U) == 0xE0) {
      extra = 2;
      cp = b0 & 0x0FU;
    } else if ((b0 & 0xF8U) == 0xF0) {
      extra = 3;
      cp = b0 & 0x07U;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0U) != 0x80) return false;
      cp = cp << 6 | (b & 0x3FU);
    }
    constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A surrogate pair is one character; any other surrogate is U+FFFD.
std::string decode_plainly(std::span<const std::uint8_t> bytes) {
  std::string out;
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> std::uint32_t {
    return std::uint32_t{bytes[2 * i]} | std::uint32_t{bytes[2 * i + 1]} << 8;
  };
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
        unit(i + 1) <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> payload(data, size);

  ByteCursor big(payload);
  const auto refused = StringTable::read(big, Endian::Big);
  FUZZ_CHECK(!refused);
  FUZZ_CHECK(refused.error().kind() == BinReadErrorKind::Assertion);
  FUZZ_CHECK(refused.error().assertion_message() == "StringTable is little-endian only");
  FUZZ_CHECK(big.position() == 0);

  ByteCursor cursor(payload);
  const auto table = StringTable::read(cursor, Endian::Little);
  if (!table) {
    FUZZ_CHECK(table.error().kind() == BinReadErrorKind::EndOfData);
    FUZZ_CHECK(cursor.position() == 0);
  } else {
    FUZZ_CHECK(cursor.position() <= size);
    for (const auto& [key, entry] : table->strings) {
      for (const auto& text : entry.strings)
        FUZZ_CHECK(is_utf8(text));
    }
  }

  FUZZ_CHECK(utf8_from_utf16le(payload) == decode_plainly(payload));

  ByteCursor text_cursor(payload);
  const auto text = read_utf16_pstring(text_cursor);
  if (text) {
    FUZZ_CHECK(is_utf8(*text));
  } else {
    FUZZ_CHECK(text_cursor.position() == 0);
  }
  return 0;
}
