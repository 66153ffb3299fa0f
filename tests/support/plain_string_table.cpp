/*
 * Parses a string table field by field through ByteCursor, passing on the first read error
 * unchanged, and compares a parsed StringTable with the result. plain_read_string_table reads the
 * id, language, one skipped byte and a packed entry count, then reads each key followed by
 * read_entry. read_entry reads the data id, the strings via read_string, the variables and a flag
 * byte.
 */
#include "support/plain_string_table.hpp"

#include <algorithm>

#include "ostrel_dat/packed_int.hpp"
#include "support/plain_utf16.hpp"

namespace ostrel_dat::fixture {
namespace {

// Caps a reservation at what the remaining bytes could hold, so a damaged count cannot reserve
// huge memory: count 1,000,000 with 40 bytes left and min_size 4 reserves 10.
std::size_t reservation(std::uint64_t count, const ByteCursor& reader, std::size_t min_size) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, reader.remaining() / min_size));
}

std::expected<std::string, BinReadError> read_string(ByteCursor& reader) {
  const auto len = read_compressed_u32(reader);
  if (!len) return std::unexpected(len.error());
  // The length counts UTF-16 code units of two bytes each; it is widened to size_t before
  // doubling, so the byte count cannot overflow 32 bits.
  const auto units = reader.read_bytes(std::size_t{*len} * 2);
  if (!units) return std::unexpected(units.error());
  return plain_utf8_from_utf16le(*units);
}

std::expected<PlainEntry, BinReadError> read_entry(ByteCursor& reader) {
  PlainEntry entry;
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
  entry.flag = *flag != 0;
  return entry;
}

bool same_entry(const StringTableString& entry, const PlainEntry& plain) {
  return entry.data_id == plain.data_id && entry.is_var_name_table_worth_packing == plain.flag &&
         std::ranges::equal(entry.variables, plain.variables) &&
         std::ranges::equal(entry.strings, plain.strings);
}

}  // namespace

std::expected<PlainStringTable, BinReadError> plain_read_string_table(ByteCursor& reader) {
  PlainStringTable table;
  const auto id = reader.read_u32();
  if (!id) return std::unexpected(id.error());
  table.id = *id;
  const auto language = reader.read_u32();
  if (!language) return std::unexpected(language.error());
  table.language = *language;
  // This byte is read only to move the cursor on; its value is not kept.
  if (auto skipped = reader.read_u8(); !skipped) return std::unexpected(skipped.error());
  const auto count = read_compressed_u32(reader);
  if (!count) return std::unexpected(count.error());
  // 17 is the smallest a keyed entry can be: a 4-byte key, data id, string count and variable
  // count, plus a 1-byte flag.
  table.entries.reserve(reservation(*count, reader, 17));
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto key = reader.read_u32();
    if (!key) return std::unexpected(key.error());
    auto entry = read_entry(reader);
    if (!entry) return std::unexpected(entry.error());
    // insert_or_assign lets a later duplicate key overwrite the earlier entry.
    table.entries.insert_or_assign(*key, std::move(*entry));
  }
  return table;
}

bool same_table(const StringTable& table, const PlainStringTable& plain) {
  // Equal sizes plus every table key found in plain with an equal entry already give equality; the
  // reverse pass also checks lookup by key in table.strings.
  if (table.id != plain.id || table.language != plain.language ||
      table.strings.size() != plain.entries.size()) {
    return false;
  }
  for (const auto& [key, entry] : table.strings) {
    const auto it = plain.entries.find(key);
    if (it == plain.entries.end() || !same_entry(entry, it->second)) return false;
  }
  return std::ranges::all_of(plain.entries, [&](const auto& keyed) {
    const auto it = table.strings.find(keyed.first);
    return it != table.strings.end() && it->first == keyed.first &&
           same_entry(it->second, keyed.second);
  });
}

}  // namespace ostrel_dat::fixture
