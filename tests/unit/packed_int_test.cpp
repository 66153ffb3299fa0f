#include "ostrel_dat/packed_int.hpp"

#include <catch2/catch.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using ostrel_dat::BinReadErrorKind;
using ostrel_dat::ByteCursor;
using ostrel_dat::read_compressed_u32;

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
  CHECK(cursor.position() == position);
}
