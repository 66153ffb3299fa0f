// The owned reading of string tables is the view's check followed by decoding
// what it found: one parser, and memory allocated only once a table is known
// to be whole, each collection at its exact size.
#include "ostrel_dat/string_table.hpp"

#include <algorithm>
#include <utility>

#include "ostrel_dat/packed_int.hpp"
#include "ostrel_dat/string_table_view.hpp"
#include "ostrel_dat/utf16.hpp"

namespace ostrel_dat {

std::expected<std::string, BinReadError> read_utf16_pstring(ByteCursor& reader) {
  const std::size_t start = reader.position();
  const auto len = read_compressed_u32(reader);
  if (!len) {
    reader.set_position(start);
    return std::unexpected(len.error());
  }
  // The whole run is checked before anything is allocated.
  const auto units = reader.read_bytes(std::size_t{*len} * 2);
  if (!units) {
    reader.set_position(start);
    return std::unexpected(units.error());
  }
  return utf8_from_utf16le(*units);
}

std::expected<StringTableString, BinReadError> StringTableString::read(ByteCursor& reader,
                                                                       Endian /*endian*/) {
  const auto entry = StringTableView::parse_entry(reader, 0);
  if (!entry) return std::unexpected(entry.error());
  return entry->to_owned();
}

std::expected<StringTable, BinReadError> StringTable::read(ByteCursor& reader, Endian endian) {
  if (endian != Endian::Little) {
    return std::unexpected(
        BinReadError::assertion(reader.position(), "StringTable is little-endian only"));
  }
  const std::size_t start = reader.position();
  auto view = StringTableView::parse(reader.data().subspan(start));
  if (!view) {
    // The view counts from the table's first byte, the cursor from its data's.
    view.error().offset_position(start);
    return std::unexpected(std::move(view.error()));
  }
  reader.set_position(start + view->consumed());
  return view->to_owned();
}

std::vector<std::pair<std::uint32_t, const StringTableString*>> entries_by_key(
    const StringTable& table) {
  std::vector<std::pair<std::uint32_t, const StringTableString*>> out;
  out.reserve(table.strings.size());
  for (const auto& [key, entry] : table.strings)
    out.emplace_back(key, &entry);
  std::ranges::sort(out, {}, [](const auto& keyed) { return keyed.first; });
  return out;
}

}  // namespace ostrel_dat
