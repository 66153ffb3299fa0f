// The catalogue of the archive header's seventeen fields: each one's name (the
// DatHeader member's), place, width and value, in stored order. Readers of
// the header, and every front end that lists it, take the fields from here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "ostrel_dat/dat_header.hpp"

namespace ostrel_dat {

// How a field's value reads best: counts, sizes and versions in decimal;
// offsets, identifiers and the magic in hexadecimal; the version string as
// the raw bytes it is.
enum class HeaderFieldForm : std::uint8_t { Decimal, Hex, Bytes };

struct HeaderField {
  std::string_view name;
  std::uint32_t offset;  // from the header's first byte
  std::uint32_t width;   // bytes
  HeaderFieldForm form;
  // The member that holds the value: `number` for the sixteen 32-bit
  // fields, `bytes` for version_string; the other is null.
  std::uint32_t DatHeader::*number;
  std::array<std::uint8_t, 16> DatHeader::*bytes;

  // Where the field lies in the archive file.
  constexpr std::uint64_t file_offset() const noexcept { return DatHeader::kFileOffset + offset; }
  // REQUIRES: number is set.
  constexpr std::uint32_t number_in(const DatHeader& header) const noexcept {
    return header.*number;
  }
  // The field's bytes for version_string, empty for the others.
  constexpr std::span<const std::uint8_t> bytes_in(const DatHeader& header) const noexcept {
    if (bytes == nullptr) return {};
    return header.*bytes;
  }
};

namespace detail {
constexpr HeaderField number_field(std::string_view name, std::uint32_t offset,
                                   HeaderFieldForm form, std::uint32_t DatHeader::*member) {
  return {name, offset, 4, form, member, nullptr};
}
}  // namespace detail

inline constexpr std::array<HeaderField, 17> kHeaderFields = [] {
  using enum HeaderFieldForm;
  using detail::number_field;
  return std::array<HeaderField, 17>{
      number_field("magic", 0, Hex, &DatHeader::magic),
      number_field("block_size", 4, Decimal, &DatHeader::block_size),
      number_field("file_size", 8, Decimal, &DatHeader::file_size),
      number_field("dataset", 12, Decimal, &DatHeader::dataset),
      number_field("subset", 16, Decimal, &DatHeader::subset),
      number_field("free_head", 20, Hex, &DatHeader::free_head),
      number_field("free_tail", 24, Hex, &DatHeader::free_tail),
      number_field("free_count", 28, Decimal, &DatHeader::free_count),
      number_field("root_offset", 32, Hex, &DatHeader::root_offset),
      number_field("new_lru", 36, Hex, &DatHeader::new_lru),
      number_field("old_lru", 40, Hex, &DatHeader::old_lru),
      number_field("use_lru", 44, Hex, &DatHeader::use_lru),
      number_field("master_map_id", 48, Hex, &DatHeader::master_map_id),
      number_field("engine_version", 52, Decimal, &DatHeader::engine_version),
      number_field("game_version", 56, Decimal, &DatHeader::game_version),
      HeaderField{"version_string", 60, 16, Bytes, nullptr, &DatHeader::version_string},
      number_field("version_minor", 76, Decimal, &DatHeader::version_minor),
  };
}();

// The fields lie one after another and fill the header.
static_assert([] {
  std::uint32_t at = 0;
  for (const HeaderField& field : kHeaderFields) {
    if (field.offset != at || (field.number == nullptr) == (field.bytes == nullptr)) return false;
    at += field.width;
  }
  return at == DatHeader::kSize;
}());

}  // namespace ostrel_dat
