// The header field catalogue against the header as written and as read: each
// field's name, place and width are those of the record.
#include "ostrel_dat/header_fields.hpp"

#include <catch2/catch.hpp>
#include <numeric>

#include "support/fixture.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;

TEST_CASE("Each header field lies where the header is written and read", "[header]") {
  // Every byte different, so that each field's value tells where it came from.
  std::array<std::uint8_t, DatHeader::kSize> raw{};
  std::iota(raw.begin(), raw.end(), std::uint8_t{1});
  ByteCursor cursor(raw);
  const DatHeader header = DatHeader::read(cursor).value();
  // The fixture writes the header field by field, apart from the library.
  CHECK(encode_header(header) == raw);

  for (const HeaderField& field : kHeaderFields) {
    INFO(field.name);
    CHECK(field.file_offset() == DatHeader::kFileOffset + field.offset);
    const auto stored = std::span(raw).subspan(field.offset, field.width);
    if (field.number != nullptr) {
      CHECK(field.width == 4);
      CHECK(field.number_in(header) == ByteCursor::load_u32_le(stored.data()));
      CHECK(field.bytes_in(header).empty());
    } else {
      CHECK(std::ranges::equal(field.bytes_in(header), stored));
    }
    // A header cut inside the field fails there, naming it.
    ByteCursor cut{std::span(raw).first(field.offset + field.width - 1)};
    const auto error = DatHeader::read(cut);
    REQUIRE_FALSE(error.has_value());
    CHECK(error.error().position() == field.offset);
    CHECK(error.error().contexts() ==
          std::vector<std::string>{"While parsing field '" + std::string(field.name) +
                                   "' in DatHeader"});
  }
  CHECK(kHeaderFields.back().offset + kHeaderFields.back().width == DatHeader::kSize);
}
