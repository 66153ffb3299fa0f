/*
 * Reads a string table from a byte cursor into a StringTable, turning each UTF-16LE string into
 * UTF-8 by code point arithmetic. plain_read_string_table reads the id, the language, one skipped
 * byte and a packed entry count, then for each entry a u32 key followed by read_entry's data id,
 * strings, variables and flag. read_entry gets each string from read_string. The first failed read
 * ends the parse and returns the cursor's error unchanged.
 */
#include "plain_utf16.hpp"

#include <algorithm>

#include "ostrel_dat/packed_int.hpp"

namespace ostrel_dat::bench {
namespace {

// Chooses 1 to 4 bytes by range; for example, U+00E9 becomes 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|(0xE9&0x3F) = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  const auto byte = [](std::uint32_t v) { return static_cast<char>(v & 0xFFU); };
  if (cp < 0x80U) {
    out.push_back(byte(cp));
  } else if (cp < 0x800U) {
    out.push_back(byte(0xC0U | (cp >> 6)));
    out.push_back(byte(0x80U | (cp & 0x3FU)));
  } else if (cp < 0x10000U) {
    out.push_back(byte(0xE0U | (cp >> 12)));
    out.push_back(byte(0x80U | ((cp >> 6) & 0x3FU)));
    out.push_back(byte(0x80U | (cp & 0x3FU)));
  } else {
    out.push_back(byte(0xF0U | (cp >> 18)));
    out.push_back(byte(0x80U | ((cp >> 12) & 0x3FU)));
    out.push_back(byte(0x80U | ((cp >> 6) & 0x3FU)));
    out.push_back(byte(0x80U | (cp & 0x3FU)));
  }
}

// Caps the reservation at the number of items of min_size bytes that the remaining input could
// still hold, so a huge count from bad data allocates little: count 1,000,000 with 40 bytes left
// and min_size 4 reserves 10.
std::size_t reservation(std::uint64_t count, const ByteCursor& reader, std::size_t min_size) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, reader.remaining() / min_size));
}

std::expected<std::string, BinReadError> read_string(ByteCursor& reader) {
  const auto len = read_compressed_u32(reader);
  if (!len) return std::unexpected(len.error());
  // The length counts UTF-16 units, so the byte count is twice it; widening to size_t before the
  // multiply keeps it from wrapping.
  const auto units = reader.read_bytes(std::size_t{*len} * 2);
  if (!units) return std::unexpected(units.error());
  return plain_utf8_from_utf16le(*units);
}

std::expected<StringTableString, BinReadError> read_entry(ByteCursor& reader) {
  StringTableString entry;
  const auto data_id = reader.read_u32();
  if (!data_id) return std::unexpected(data_id.error());
  entry.data_id = *data_id;
  const auto num_strings = reader.read_u32();
  if (!num_strings) return std::unexpected(num_strings.error());
  entry.strings.reserve(reservation(*num_strings, reader, 1));
  for (std::uint32_t i = 0; i < *num_strings; ++i) {
    auto text = read_string(reader);
    if (!text) return std::unexpected(text.error());
    entry.strings.push_back(std::move(*text));
  }
  const auto num_variables = reader.read_u32();
  if (!num_variables) return std::unexpected(num_variables.error());
  entry.variables.reserve(reservation(*num_variables, reader, 4));
  for (std::uint32_t i = 0; i < *num_variables; ++i) {
    const auto value = reader.read_u32();
    if (!value) return std::unexpected(value.error());
    entry.variables.push_back(*value);
  }
  const auto flag = reader.read_u8();
  if (!flag) return std::unexpected(flag.error());
  entry.is_var_name_table_worth_packing = *flag != 0;
  return entry;
}

}  // namespace

// An odd trailing byte is dropped. A high surrogate followed by a low one combines: D83D DE00
// gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate, or a high one in last place,
// becomes U+FFFD.
std::string plain_utf8_from_utf16le(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size() / 2;
  const auto unit_at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  };
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t unit = unit_at(i);
    if (unit >= 0xD800U && unit <= 0xDBFFU && i + 1 < n) {
      const std::uint32_t next = unit_at(i + 1);
      if (next >= 0xDC00U && next <= 0xDFFFU) {
        append_utf8(out, 0x10000U + ((unit - 0xD800U) << 10) + (next - 0xDC00U));
        ++i;
        continue;
      }
    }
    append_utf8(out, unit >= 0xD800U && unit <= 0xDFFFU ? 0xFFFDU : unit);
  }
  return out;
}

std::expected<StringTable, BinReadError> plain_read_string_table(ByteCursor& reader) {
  StringTable table;
  const auto id = reader.read_u32();
  if (!id) return std::unexpected(id.error());
  table.id = *id;
  const auto language = reader.read_u32();
  if (!language) return std::unexpected(language.error());
  table.language = *language;
  // Only the byte's presence is checked; its value is discarded.
  if (auto skipped = reader.read_u8(); !skipped) return std::unexpected(skipped.error());
  const auto count = read_compressed_u32(reader);
  if (!count) return std::unexpected(count.error());
  // 17 bytes is the smallest entry: a 4-byte key, data id, string count and variable count, plus
  // the 1-byte flag.
  table.strings.reserve(reservation(*count, reader, 17));
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto key = reader.read_u32();
    if (!key) return std::unexpected(key.error());
    auto entry = read_entry(reader);
    if (!entry) return std::unexpected(entry.error());
    // A repeated key keeps the later entry.
    table.strings.insert_or_assign(*key, std::move(*entry));
  }
  return table;
}

}  // namespace ostrel_dat::bench
