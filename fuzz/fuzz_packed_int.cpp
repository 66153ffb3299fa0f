// Packed integers read one after another until the data runs out: each read
// takes exactly the width its first byte announces, and a cut-short integer
// fails with end-of-data.
#include <cstdint>
#include <span>

#include "fuzz_check.hpp"
#include "ostrel_dat/packed_int.hpp"

using namespace ostrel_dat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteCursor cursor(std::span(data, size));
  while (cursor.remaining() > 0) {
    const std::size_t start = cursor.position();
    const std::uint8_t b0 = data[start];
    const std::size_t width = (b0 & 0x80U) == 0 ? 1 : (b0 & 0x40U) == 0 ? 2 : 4;
    const auto value = read_compressed_u32(cursor);
    if (!value) {
      FUZZ_CHECK(width > size - start);
      FUZZ_CHECK(value.error().kind() == BinReadErrorKind::EndOfData);
      FUZZ_CHECK(value.error().contexts().empty());
      break;
    }
    FUZZ_CHECK(cursor.position() == start + width);
    FUZZ_CHECK(*value <= 0x3FFFFFFFU);
    // The width is chosen by the first byte, so a value needing more bits
    // than the width carries cannot come out.
    FUZZ_CHECK(width != 1 || *value <= 0x7FU);
    FUZZ_CHECK(width != 2 || *value <= 0x3FFFU);
  }
  return 0;
}
