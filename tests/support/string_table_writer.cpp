/*
 * Serializes string table specs to payload bytes, little-endian throughout: id, language and
 * bucket index, the packed entry count, then each entry through append_entry. Inside an entry the
 * text and variable counts are plain 32-bit fields, while each text length is packed.
 * utf16_from_utf8 turns UTF-8 literals into code units one sequence at a time through
 * decode_utf8_at.
 */
#include "support/string_table_writer.hpp"

#include <utility>

#include "ostrel_dat/packed_int.hpp"

namespace ostrel_dat::fixture {
namespace {

void append_u8(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFFU));
}

void append_u16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  append_u8(out, value);
  append_u8(out, value >> 8);
}

// Low byte first, so 0x2300000A is written as 0A 00 00 23.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  append_u16(out, value);
  append_u16(out, value >> 16);
}

// Only the low 32 bits of the size are written.
void append_size(std::vector<std::uint8_t>& out, std::size_t value) {
  append_u32(out, static_cast<std::uint32_t>(value));
}

void append_entry(std::vector<std::uint8_t>& out, const StringTableEntrySpec& entry) {
  append_u32(out, entry.key);
  append_u32(out, entry.data_id);
  append_size(out, entry.strings.size());
  for (const std::u16string& text : entry.strings) {
    // The length counts UTF-16 code units, not bytes or code points, so one character beyond the
    // Basic Multilingual Plane counts 2.
    append_packed_u32(out, static_cast<std::uint32_t>(text.size()));
    for (const char16_t unit : text)
      append_u16(out, unit);
  }
  append_size(out, entry.variables.size());
  for (const std::uint32_t value : entry.variables)
    append_u32(out, value);
  append_u8(out, entry.flag);
}

// The code point of the UTF-8 sequence at text[i], and its length; an
// ill-formed sequence gives U+FFFD for its first byte only.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view text, std::size_t i) {
  constexpr std::pair<char32_t, std::size_t> kBad{0xFFFD, 1};
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // Lead byte C3 takes this branch: for C3 A9, cp starts at 3 and the continuation byte gives (3
  // << 6) | 0x29 = 0xE9.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1FU, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0FU, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07U, min = 0x10000;
  } else {
    return kBad;
  }
  if (text.size() - i < length) return kBad;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return kBad;
    cp = (cp << 6) | (byte(i + k) & 0x3FU);
  }
  // An overlong form such as C0 80 decodes to 0, below min 0x80, and is rejected, as are encoded
  // surrogates and values past U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kBad;
  return {cp, length};
}

}  // namespace

void append_packed_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // The library refuses what it cannot pack; fixtures keep the low 30 bits.
  (void)append_compressed_u32(out, value & kMaxPackedValue);
}

std::vector<std::uint8_t> encode_string_table(const StringTableSpec& spec) {
  std::vector<std::uint8_t> out;
  append_u32(out, spec.id);
  append_u32(out, spec.language);
  append_u8(out, spec.bucket_size_index);
  append_packed_u32(out, static_cast<std::uint32_t>(spec.entries.size()));
  for (const StringTableEntrySpec& entry : spec.entries)
    append_entry(out, entry);
  return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, length] = decode_utf8_at(text, i);
    i += length;
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      // U+1F409 becomes 0xD83D 0xDC09: its offset 0xF409 above 0x10000 splits into high ten bits
      // 0x3D and low ten bits 0x009.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

}  // namespace ostrel_dat::fixture
