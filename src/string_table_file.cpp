// Fetching a string table from an archive and parsing it, and the error
// that says which step failed.
#include "ostrel_dat/string_table_file.hpp"

#include <ostream>
#include <utility>

#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/byte_cursor.hpp"

namespace ostrel_dat {

StringTableFileError StringTableFileError::fetch(std::uint32_t id, DatError error) {
  // Fetch carries the archive's DatError. The size fields keep their defaults.
  return {StringTableFileStep::Fetch, id, std::move(error)};
}

StringTableFileError StringTableFileError::parse(std::uint32_t id, std::uint64_t payload_size,
                                                 BinReadError error) {
  // The payload size is kept for the message, for example "(120 bytes)".
  StringTableFileError out{StringTableFileStep::Parse, id, std::move(error)};
  out.payload_size_ = payload_size;
  return out;
}

StringTableFileError StringTableFileError::trailing_bytes(std::uint32_t id, std::uint64_t consumed,
                                                          std::uint64_t payload_size) {
  // There is no inner error, only how far parsing reached against the payload's size.
  StringTableFileError out{StringTableFileStep::TrailingBytes, id, std::monostate{}};
  out.consumed_ = consumed;
  out.payload_size_ = payload_size;
  return out;
}

std::string StringTableFileError::message() const {
  const std::string id = hex_id(id_);
  switch (step_) {
    case StringTableFileStep::Fetch:
      // Relies on fetch() pairing the Fetch step with a DatError.
      return "read StringTable " + id + ": " + fetch_error()->message();
    case StringTableFileStep::Parse:
      // Relies on parse() pairing the Parse step with a BinReadError.
      return "parse StringTable " + id + " (" + std::to_string(payload_size_) +
             " bytes): " + parse_error()->message();
    case StringTableFileStep::TrailingBytes:
      // Falls out to the common return, which also covers any step value not listed. For example,
      // 100 parsed of 120 reads "parser stopped at 100 of 120".
      break;
  }
  return "StringTable " + id + " parser stopped at " + std::to_string(consumed_) + " of " +
         std::to_string(payload_size_);
}

std::string StringTableFileError::debug_string() const {
  const std::string id = hex_id(id_);
  switch (step_) {
    case StringTableFileStep::Fetch:
      // The form mirrors the factory calls, with the step name and its fields in order.
      return "Fetch(" + id + ", " + fetch_error()->debug_string() + ")";
    case StringTableFileStep::Parse:
      return "Parse(" + id + ", " + std::to_string(payload_size_) + ", " +
             parse_error()->debug_string() + ")";
    case StringTableFileStep::TrailingBytes:
      break;
  }
  return "TrailingBytes(" + id + ", " + std::to_string(consumed_) + ", " +
         std::to_string(payload_size_) + ")";
}

std::ostream& operator<<(std::ostream& os, const StringTableFileError& error) {
  return os << error.message();
}

std::expected<ParsedStringTable, BinReadError> parse_string_table_payload(
    std::span<const std::uint8_t> payload) {
  // The cursor starts at the payload's first byte, so position() afterwards is the bytes consumed.
  ByteCursor cursor(payload);
  auto table = StringTable::read(cursor, Endian::Little);
  if (!table) return std::unexpected(std::move(table.error()));
  // Consumed and total size are returned side by side. Trailing bytes are not refused here.
  return ParsedStringTable{std::move(*table), cursor.position(), payload.size()};
}

std::expected<ParsedStringTable, StringTableFileError> read_string_table_file(const DatDatabase& db,
                                                                              std::uint32_t id) {
  // Allow keeps a table with trailing bytes. The caller compares consumed with payload size.
  auto table = load_string_table(db, id, TrailingBytes::Allow);
  if (!table) return std::unexpected(std::move(table.error()));
  const StringTableView& view = table->view();
  return ParsedStringTable{view.to_owned(), view.consumed(), view.payload_size()};
}

std::expected<StringTable, StringTableFileError> read_whole_string_table_file(const DatDatabase& db,
                                                                              std::uint32_t id) {
  // Refuse turns any unparsed tail into a TrailingBytes error.
  return read_string_table(db, id, TrailingBytes::Refuse);
}

std::expected<LoadedStringTable, BinReadError> LoadedStringTable::parse(
    std::vector<std::uint8_t>&& payload) {
  // The view points into payload's buffer. Moving the vector afterwards transfers that buffer, so
  // the view stays valid inside the LoadedStringTable.
  auto view = StringTableView::parse(payload);
  if (!view) return std::unexpected(std::move(view.error()));
  return LoadedStringTable(std::move(payload), std::move(*view));
}

std::expected<LoadedStringTable, StringTableFileError> load_string_table(const DatDatabase& db,
                                                                         std::uint32_t id,
                                                                         TrailingBytes trailing) {
  const auto entry = db.files().find(id);
  if (entry == db.files().end()) {
    // An id missing from the file index is reported as a Fetch failure.
    return std::unexpected(StringTableFileError::fetch(id, DatError::not_found(id)));
  }
  return load_string_table(db, entry->second, trailing);
}

std::expected<LoadedStringTable, StringTableFileError> load_string_table(const DatDatabase& db,
                                                                         const DatFileEntry& entry,
                                                                         TrailingBytes trailing) {
  std::vector<std::uint8_t> payload;
  if (auto fetched = db.get_file_into(entry, payload); !fetched) {
    return std::unexpected(StringTableFileError::fetch(entry.id, std::move(fetched.error())));
  }
  // The size is taken before payload is moved into the parse.
  const std::uint64_t size = payload.size();
  auto table = LoadedStringTable::parse(std::move(payload));
  if (!table) {
    return std::unexpected(StringTableFileError::parse(entry.id, size, std::move(table.error())));
  }
  // Checked only after a successful parse, so a parse failure wins over trailing bytes.
  if (trailing == TrailingBytes::Refuse && !table->whole()) {
    return std::unexpected(
        StringTableFileError::trailing_bytes(entry.id, table->view().consumed(), size));
  }
  return std::move(*table);
}

std::expected<StringTable, StringTableFileError> read_string_table(const DatDatabase& db,
                                                                   std::uint32_t id,
                                                                   TrailingBytes trailing) {
  auto table = load_string_table(db, id, trailing);
  if (!table) return std::unexpected(std::move(table.error()));
  // Decodes an owned table. The loaded payload is freed when this returns.
  return table->view().to_owned();
}

std::expected<StringTable, StringTableFileError> read_string_table(const DatDatabase& db,
                                                                   const DatFileEntry& entry,
                                                                   TrailingBytes trailing) {
  auto table = load_string_table(db, entry, trailing);
  if (!table) return std::unexpected(std::move(table.error()));
  return table->view().to_owned();
}

}  // namespace ostrel_dat
