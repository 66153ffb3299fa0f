/*
 * Checks the variable-width unsigned integer of up to 30 bits: read_compressed_u32 takes it from a
 * ByteCursor, and append_compressed_u32 with compressed_u32_size writes it. Inputs are given as
 * hex text and turned into bytes by from_hex. Each read is judged by its value and by the cursor
 * position it leaves, on success and on truncation. Each write is read back through the reader. As
 * the tables show, the first byte picks the width: below 0x80 one byte, 0x80 to 0xBF two, 0xC0 and
 * up four.
 */
#include "ostrel_dat/packed_int.hpp"

#include <catch2/catch.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ostrel_dat/hex.hpp"

namespace {

using ostrel_dat::BinReadErrorKind;
using ostrel_dat::ByteCursor;
using ostrel_dat::read_compressed_u32;

// Each pair of hex digits becomes one byte, and a single space between pairs is skipped: "80 05"
// gives {0x80, 0x05}. The inner ++i together with the loop's step moves past both digits. An empty
// string gives no bytes, and a lone last digit is dropped because a pair needs i + 1 < size.
std::vector<std::uint8_t> from_hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == ' ') continue;
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    ++i;
  }
  return out;
}

}  // namespace

TEST_CASE("read_compressed_u32 reads 1, 2 and 4-byte forms", "[packed_int]") {
  // Trailing bytes show that a read takes exactly its own width.
  const auto [hex, value, consumed] = GENERATE(table<std::string, std::uint32_t, std::size_t>({
      {"00", 0, 1},
      {"7F", 127, 1},
      {"05 FF FF FF", 5, 1},
      {"80 80", 128, 2},
      {"BF FF", 0x3FFF, 2},
      {"80 05 C0", 5, 2},
      {"C0 00 00 40", 0x4000, 4},
      {"FF FF FF FF", 0x3FFFFFFF, 4},
      // High half most significant byte first, low half least significant first.
      {"C1 02 03 04", 0x01020403, 4},
      {"C0 00 05 00 FF", 5, 4},
  }));
  CAPTURE(hex);
  const auto bytes = from_hex(hex);
  ByteCursor cursor(bytes);
  // For "C1 02 03 04", the high half is 0x01 (the low six bits of 0xC1) followed by 0x02, and the
  // low half is 0x03 followed by 0x04 read low byte first. Together that is 0x0102 << 16 | 0x0403
  // = 0x01020403.
  const auto result = read_compressed_u32(cursor);
  REQUIRE(result.has_value());
  CHECK(*result == value);
  CHECK(cursor.position() == consumed);
}

TEST_CASE("read_compressed_u32 reports a truncated integer as end of data", "[packed_int]") {
  // `position` is where the missing part starts; the parts before it stay read.
  const auto [hex, position, needed] = GENERATE(table<std::string, std::size_t, std::size_t>({
      {"", 0, 1},
      {"80", 1, 1},
      {"C0", 1, 1},
      {"C0 00", 2, 2},
      {"C0 00 05", 2, 2},
  }));
  CAPTURE(hex);
  const auto bytes = from_hex(hex);
  ByteCursor cursor(bytes);
  const auto result = read_compressed_u32(cursor);
  REQUIRE_FALSE(result.has_value());
  CHECK(result.error().kind() == BinReadErrorKind::EndOfData);
  CHECK(result.error().position() == position);
  CHECK(result.error().needed() == needed);
  CHECK(result.error().contexts().empty());
  // For "C0 00 05", both high-half bytes are read, but the low half needs 2 more bytes and only 1
  // is left. The error is therefore at position 2 with 2 needed, and the lone 05 stays unread.
  CHECK(cursor.position() == position);
}

TEST_CASE("append_compressed_u32 writes the shortest form, which reads back", "[packed_int]") {
  // Each width's bounds, and the mixed byte order of the 4-byte form.
  const auto [value, hex] = GENERATE(table<std::uint32_t, std::string>({
      {0, "00"},
      {0x7F, "7F"},
      {0x80, "80 80"},
      {0x3FFF, "BF FF"},
      {0x4000, "C0 00 00 40"},
      {0x01020403, "C1 02 03 04"},
      {0x3FFFFFFF, "FF FF FF FF"},
  }));
  CAPTURE(value);
  std::vector<std::uint8_t> out{0xEE};  // appended after what is there
  REQUIRE(ostrel_dat::append_compressed_u32(out, value).has_value());
  auto expected = from_hex(hex);
  expected.insert(expected.begin(), 0xEE);
  CHECK(out == expected);
  // The size function must agree with what append wrote; the leading 0xEE is not counted.
  CHECK(out.size() - 1 == ostrel_dat::compressed_u32_size(value));
  // The view skips the 0xEE prefix, so the reader starts at the appended bytes and must end with
  // none left over.
  ByteCursor cursor(std::span<const std::uint8_t>(out).subspan(1));
  CHECK(read_compressed_u32(cursor) == value);
  CHECK(cursor.remaining() == 0);
}

TEST_CASE("append_compressed_u32 refuses values above 30 bits, writing nothing", "[packed_int]") {
  const std::uint32_t value = GENERATE(0x40000000U, 0xFFFFFFFFU);
  std::vector<std::uint8_t> out{1, 2};
  const auto result = ostrel_dat::append_compressed_u32(out, value);
  REQUIRE_FALSE(result.has_value());
  CHECK(result.error().kind() == ostrel_dat::DatErrorKind::Other);
  // The refused value appears in the error text in hex_id form.
  CHECK_THAT(std::string(result.error().text()), Catch::Contains(ostrel_dat::hex_id(value)));
  // On refusal the existing contents stay as they were and nothing is appended.
  CHECK(out == std::vector<std::uint8_t>{1, 2});
}
