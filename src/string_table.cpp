#include "ostrel_dat/string_table.hpp"

#include <algorithm>
#include <utility>

#include "ostrel_dat/packed_int.hpp"
#include "ostrel_dat/utf16.hpp"

namespace ostrel_dat {
namespace {

// Smallest stored sizes, which bound what a count may reserve: an entry with
// its key (key, data_id, two counts, flag), a string (a one-byte length), a
// variable.
constexpr std::size_t kMinEntrySize = 17;
constexpr std::size_t kMinStringSize = 1;
constexpr std::size_t kVariableSize = 4;

// How many elements to reserve for a stored `count`: never more than the
// bytes left could hold.
std::size_t reservation(std::uint64_t count, const ByteCursor& reader, std::size_t min_size) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, reader.remaining() / min_size));
}

// Puts the cursor back where a failed read began.
std::unexpected<BinReadError> rewind(ByteCursor& reader, std::size_t start, BinReadError error) {
  reader.set_position(start);
  return std::unexpected(std::move(error));
}

}  // namespace

std::expected<std::string, BinReadError> read_utf16_pstring(ByteCursor& reader) {
  const std::size_t start = reader.position();
  const auto len = read_compressed_u32(reader);
  if (!len) return rewind(reader, start, len.error());
  // The whole run is checked before anything is allocated.
  const auto units = reader.read_bytes(std::size_t{*len} * 2);
  if (!units) return rewind(reader, start, units.error());
  return utf8_from_utf16le(*units);
}

std::expected<StringTableString, BinReadError> StringTableString::read(ByteCursor& reader,
                                                                       Endian /*endian*/) {
  const std::size_t start = reader.position();
  StringTableString entry;

  const auto data_id = reader.read_u32();
  if (!data_id) return rewind(reader, start, data_id.error());
  entry.data_id = *data_id;

  const auto num_strings = reader.read_u32();
  if (!num_strings) return rewind(reader, start, num_strings.error());
  entry.strings.reserve(reservation(*num_strings, reader, kMinStringSize));
  for (std::uint32_t i = 0; i < *num_strings; ++i) {
    auto text = read_utf16_pstring(reader);
    if (!text) return rewind(reader, start, std::move(text.error()));
    entry.strings.push_back(std::move(*text));
  }

  const auto num_variables = reader.read_u32();
  if (!num_variables) return rewind(reader, start, num_variables.error());
  entry.variables.reserve(reservation(*num_variables, reader, kVariableSize));
  for (std::uint32_t i = 0; i < *num_variables; ++i) {
    const auto value = reader.read_u32();
    if (!value) return rewind(reader, start, value.error());
    entry.variables.push_back(*value);
  }

  const auto flag = reader.read_u8();
  if (!flag) return rewind(reader, start, flag.error());
  entry.is_var_name_table_worth_packing = *flag != 0;
  return entry;
}

std::expected<StringTable, BinReadError> StringTable::read(ByteCursor& reader, Endian endian) {
  if (endian != Endian::Little) {
    return std::unexpected(
        BinReadError::assertion(reader.position(), "StringTable is little-endian only"));
  }
  const std::size_t start = reader.position();
  StringTable table;

  const auto id = reader.read_u32();
  if (!id) return rewind(reader, start, id.error());
  table.id = *id;

  const auto language = reader.read_u32();
  if (!language) return rewind(reader, start, language.error());
  table.language = *language;

  const auto bucket_size_index = reader.read_u8();
  if (!bucket_size_index) return rewind(reader, start, bucket_size_index.error());

  const auto count = read_compressed_u32(reader);
  if (!count) return rewind(reader, start, count.error());
  table.strings.reserve(reservation(*count, reader, kMinEntrySize));
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto key = reader.read_u32();
    if (!key) return rewind(reader, start, key.error());
    auto entry = StringTableString::read(reader, endian);
    if (!entry) return rewind(reader, start, std::move(entry.error()));
    table.strings.insert_or_assign(*key, std::move(*entry));
  }
  return table;
}

}  // namespace ostrel_dat
