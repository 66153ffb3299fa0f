#include "ostrel_dat/string_table_file.hpp"

#include <ostream>
#include <utility>

#include "hex.hpp"
#include "ostrel_dat/byte_cursor.hpp"

namespace ostrel_dat {

StringTableFileError StringTableFileError::fetch(std::uint32_t id, DatError error) {
  return {StringTableFileStep::Fetch, id, std::move(error)};
}

StringTableFileError StringTableFileError::parse(std::uint32_t id, std::uint64_t payload_size,
                                                 BinReadError error) {
  StringTableFileError out{StringTableFileStep::Parse, id, std::move(error)};
  out.payload_size_ = payload_size;
  return out;
}

StringTableFileError StringTableFileError::trailing_bytes(std::uint32_t id, std::uint64_t consumed,
                                                          std::uint64_t payload_size) {
  StringTableFileError out{StringTableFileStep::TrailingBytes, id, std::monostate{}};
  out.consumed_ = consumed;
  out.payload_size_ = payload_size;
  return out;
}

std::string StringTableFileError::message() const {
  const std::string id = detail::hex(id_);
  switch (step_) {
    case StringTableFileStep::Fetch:
      return "read StringTable " + id + ": " + fetch_error()->message();
    case StringTableFileStep::Parse:
      return "parse StringTable " + id + " (" + std::to_string(payload_size_) +
             " bytes): " + parse_error()->message();
    case StringTableFileStep::TrailingBytes:
      break;
  }
  return "StringTable " + id + " parser stopped at " + std::to_string(consumed_) + " of " +
         std::to_string(payload_size_);
}

std::string StringTableFileError::debug_string() const {
  const std::string id = detail::hex(id_);
  switch (step_) {
    case StringTableFileStep::Fetch:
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
  ByteCursor cursor(payload);
  auto table = StringTable::read(cursor, Endian::Little);
  if (!table) return std::unexpected(std::move(table.error()));
  return ParsedStringTable{std::move(*table), cursor.position(), payload.size()};
}

std::expected<ParsedStringTable, StringTableFileError> read_string_table_file(
    const DatDatabase& db, std::uint32_t id) {
  const auto bytes = db.get_file(id);
  if (!bytes) return std::unexpected(StringTableFileError::fetch(id, bytes.error()));
  auto parsed = parse_string_table_payload(*bytes);
  if (!parsed) {
    return std::unexpected(StringTableFileError::parse(id, bytes->size(), parsed.error()));
  }
  return std::move(*parsed);
}

std::expected<StringTable, StringTableFileError> read_whole_string_table_file(
    const DatDatabase& db, std::uint32_t id) {
  auto parsed = read_string_table_file(db, id);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  if (!parsed->whole()) {
    return std::unexpected(
        StringTableFileError::trailing_bytes(id, parsed->consumed, parsed->payload_size));
  }
  return std::move(parsed->table);
}

}  // namespace ostrel_dat
