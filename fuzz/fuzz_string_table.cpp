// String table payloads, read both ways, and viewed in place with the same
// outcome as the owned reading: big-endian is refused before any
// byte is taken; little-endian gives a table of well-formed UTF-8 texts or
// end-of-data with the cursor back at the start, and the same table or error
// as the plain reader of the test support. The input is also decoded
// as UTF-16 whole on every path this machine has, against the plain
// one-unit-at-a-time converter of the test support. Counts in the payload are
// trusted for reading only, so a huge count in a few bytes must not allocate
// (the run's -malloc_limit_mb catches it if it does).
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_check.hpp"
#include "ostrel_dat/string_table.hpp"
#include "ostrel_dat/string_table_view.hpp"
#include "ostrel_dat/utf16.hpp"
#include "support/plain_string_table.hpp"
#include "support/plain_utf16.hpp"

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
  ByteCursor plain_cursor(payload);
  const auto plain = fixture::plain_read_string_table(plain_cursor);
  FUZZ_CHECK(plain.has_value() == table.has_value());
  if (plain) {
    FUZZ_CHECK(fixture::same_table(*table, *plain));
    FUZZ_CHECK(plain_cursor.position() == cursor.position());
  } else {
    FUZZ_CHECK(plain.error() == table.error());
  }

  // The in-place view checks the same bytes the same way.
  const auto view = StringTableView::parse(payload);
  FUZZ_CHECK(view.has_value() == table.has_value());
  if (view) {
    FUZZ_CHECK(view->consumed() == cursor.position());
    FUZZ_CHECK(view->to_owned() == *table);
  } else {
    FUZZ_CHECK(view.error() == table.error());
  }

  const std::string expected = fixture::plain_utf8_from_utf16le(payload);
  std::string buffer;
  for (const auto path :
       {detail::Utf16Path::Scalar, detail::Utf16Path::Sse41, detail::Utf16Path::Avx2}) {
    if (!detail::utf16_path_available(path)) continue;
    FUZZ_CHECK(detail::utf8_from_utf16le(payload, path) == expected);
    detail::utf8_from_utf16le(payload, buffer, path);
    FUZZ_CHECK(buffer == expected);
    FUZZ_CHECK(detail::utf8_length_of_utf16le(payload, path) == expected.size());
  }

  ByteCursor text_cursor(payload);
  const auto text = read_utf16_pstring(text_cursor);
  if (text) {
    FUZZ_CHECK(is_utf8(*text));
  } else {
    FUZZ_CHECK(text_cursor.position() == 0);
  }
  return 0;
}
