// Field reads for fixed-layout records: a failed field rewinds the cursor to
// the start of its record and names itself, as in
// "While parsing field 'magic' in DatHeader".
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include "ostrel_dat/byte_cursor.hpp"

namespace ostrel_dat::detail {

class RecordReader {
 public:
  RecordReader(ByteCursor& cursor, std::string_view record) noexcept
      : cursor_(cursor), record_(record), start_(cursor.position()) {}

  [[nodiscard]] std::expected<std::uint32_t, BinReadError> u32(std::string_view field) {
    auto value = cursor_.read_u32(Endian::Little);
    if (!value) return fail(std::move(value.error()), field);
    return *value;
  }

  template <std::size_t N>
  [[nodiscard]] std::expected<void, BinReadError> bytes(std::string_view field,
                                                        std::array<std::uint8_t, N>& out) {
    auto run = cursor_.read_bytes(N);
    if (!run) return fail(std::move(run.error()), field);
    std::copy(run->begin(), run->end(), out.begin());
    return {};
  }

 private:
  std::unexpected<BinReadError> fail(BinReadError error, std::string_view field) {
    cursor_.set_position(start_);
    return std::unexpected(std::move(error).add_context(field_context(field, record_)));
  }

  ByteCursor& cursor_;
  std::string_view record_;
  std::size_t start_;
};

}  // namespace ostrel_dat::detail
