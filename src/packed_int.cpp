// Packed integers. The width is only known from the first byte, so each part
// is read once it is needed and nothing is read ahead; when a later part is
// missing, the parts already read stay consumed. Writing always takes the
// shortest form.
#include "ostrel_dat/packed_int.hpp"

#include <string>

#include "ostrel_dat/hex.hpp"

namespace ostrel_dat {

std::expected<std::uint32_t, BinReadError> read_compressed_u32(ByteCursor& reader) {
  const auto b0 = reader.read_u8();
  if (!b0) return std::unexpected(b0.error());
  if ((*b0 & 0x80U) == 0) return *b0;

  const auto b1 = reader.read_u8();
  if (!b1) return std::unexpected(b1.error());
  // The first two bytes hold the high part, most significant byte first.
  const std::uint32_t high = ((std::uint32_t{*b0} & 0x3FU) << 8) | *b1;
  if ((*b0 & 0x40U) == 0) return high;

  // The low 16 bits follow in little-endian order.
  const auto low = reader.read_u16(Endian::Little);
  if (!low) return std::unexpected(low.error());
  return (high << 16) | *low;
}

std::expected<void, DatError> append_compressed_u32(std::vector<std::uint8_t>& out,
                                                    std::uint32_t value) {
  if (value > kMaxPackedValue)
    return std::unexpected(DatError::other("cannot pack " + hex_id(value) +
                                           ": packed integers hold at most 0x3FFFFFFF"));
  const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xFFU); };
  switch (compressed_u32_size(value)) {
    case 1:
      out.push_back(byte(value));
      break;
    case 2:
      out.insert(out.end(), {byte(0x80U | (value >> 8)), byte(value)});
      break;
    default:
      // The high half most significant byte first, the low half least first.
      out.insert(out.end(),
                 {byte(0xC0U | (value >> 24)), byte(value >> 16), byte(value), byte(value >> 8)});
      break;
  }
  return {};
}

}  // namespace ostrel_dat
