// A string table taken from an archive: fetch the file, parse its payload,
// and tell whether the parser used the whole payload. The three outcomes a
// caller must keep apart are a file that cannot be fetched, a payload that
// does not parse, and a table that parses but leaves bytes after its end;
// whether that last one is an error is the caller's policy, passed as an
// argument.
#pragma once

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/string_table.hpp"
#include "ostrel_dat/string_table_view.hpp"

namespace ostrel_dat {

// A parsed table and how far the parser got through its payload.
struct ParsedStringTable {
  StringTable table;
  std::uint64_t consumed = 0;      // bytes the table occupies
  std::uint64_t payload_size = 0;  // bytes the payload holds

  // False when bytes follow the table's last entry.
  bool whole() const noexcept { return consumed == payload_size; }
};

// Which step failed.
enum class StringTableFileStep : std::uint8_t {
  Fetch,          // the archive could not give the file's bytes
  Parse,          // the bytes are not a string table
  TrailingBytes,  // the table parsed but did not end where the payload does
};

class StringTableFileError {
 public:
  static StringTableFileError fetch(std::uint32_t id, DatError error);
  static StringTableFileError parse(std::uint32_t id, std::uint64_t payload_size,
                                    BinReadError error);
  static StringTableFileError trailing_bytes(std::uint32_t id, std::uint64_t consumed,
                                             std::uint64_t payload_size);

  StringTableFileStep step() const noexcept { return step_; }
  std::uint32_t id() const noexcept { return id_; }
  // The archive's error (Fetch), else nullptr.
  const DatError* fetch_error() const noexcept { return std::get_if<DatError>(&cause_); }
  // The parser's error (Parse), else nullptr. Its positions count from the
  // payload's first byte.
  const BinReadError* parse_error() const noexcept { return std::get_if<BinReadError>(&cause_); }
  std::uint64_t payload_size() const noexcept { return payload_size_; }  // Parse, TrailingBytes
  std::uint64_t consumed() const noexcept { return consumed_; }          // TrailingBytes

  // "read StringTable 0x2300000A: <archive error>",
  // "parse StringTable 0x2300000A (42 bytes): <parser error>" or
  // "StringTable 0x2300000A parser stopped at 41 of 42".
  std::string message() const;
  // The step's name and the cause's debug form.
  std::string debug_string() const;

 private:
  StringTableFileError(StringTableFileStep step, std::uint32_t id,
                       std::variant<std::monostate, DatError, BinReadError> cause)
      : step_(step), id_(id), cause_(std::move(cause)) {}

  StringTableFileStep step_;
  std::uint32_t id_;
  std::variant<std::monostate, DatError, BinReadError> cause_;
  std::uint64_t payload_size_ = 0;
  std::uint64_t consumed_ = 0;
};

std::ostream& operator<<(std::ostream& os, const StringTableFileError& error);

// What bytes after a table's last entry mean: nothing (the table is read,
// and its whole() tells), or an error at TrailingBytes.
enum class TrailingBytes : std::uint8_t { Allow, Refuse };

// A table read in place: the view with the payload it borrows, moved as one
// value (moving keeps the payload's buffer, so the view stays valid). Texts
// stay UTF-16 until a caller decodes one.
class LoadedStringTable {
 public:
  // Parses `payload` from its first byte and keeps it. Bytes after the table
  // are allowed; whole() tells.
  [[nodiscard]] static std::expected<LoadedStringTable, BinReadError> parse(
      std::vector<std::uint8_t>&& payload);

  LoadedStringTable(LoadedStringTable&&) noexcept = default;
  LoadedStringTable& operator=(LoadedStringTable&&) noexcept = default;
  LoadedStringTable(const LoadedStringTable&) = delete;
  LoadedStringTable& operator=(const LoadedStringTable&) = delete;

  const StringTableView& view() const noexcept { return view_; }
  std::span<const std::uint8_t> payload() const noexcept { return payload_; }
  bool whole() const noexcept { return view_.whole(); }

 private:
  LoadedStringTable(std::vector<std::uint8_t>&& payload, StringTableView&& view) noexcept
      : payload_(std::move(payload)), view_(std::move(view)) {}

  std::vector<std::uint8_t> payload_;
  StringTableView view_;
};

// Fetches the file (expanded when stored compressed) and parses it in place:
// fails at Fetch or Parse, and with TrailingBytes::Refuse at TrailingBytes
// for a table that does not end where its payload does. Safe to call from
// several threads on one archive. By identifier, or for an entry in hand.
[[nodiscard]] std::expected<LoadedStringTable, StringTableFileError> load_string_table(
    const DatDatabase& db, std::uint32_t id, TrailingBytes trailing);
[[nodiscard]] std::expected<LoadedStringTable, StringTableFileError> load_string_table(
    const DatDatabase& db, const DatFileEntry& entry, TrailingBytes trailing);

// The same, decoded into an owned table.
[[nodiscard]] std::expected<StringTable, StringTableFileError> read_string_table(
    const DatDatabase& db, std::uint32_t id, TrailingBytes trailing);
[[nodiscard]] std::expected<StringTable, StringTableFileError> read_string_table(
    const DatDatabase& db, const DatFileEntry& entry, TrailingBytes trailing);

// Parses `payload` from its first byte as a string table. Bytes after the
// table are not an error here; ParsedStringTable::whole() tells.
[[nodiscard]] std::expected<ParsedStringTable, BinReadError> parse_string_table_payload(
    std::span<const std::uint8_t> payload);

// Fetches file `id` (expanded when stored compressed) and parses it. Fails at
// Fetch or Parse; trailing bytes are reported by whole(), so that a caller may
// still look at the table before deciding.
[[nodiscard]] std::expected<ParsedStringTable, StringTableFileError> read_string_table_file(
    const DatDatabase& db, std::uint32_t id);

// As read_string_table_file, but a table that does not end where its payload
// does fails at TrailingBytes.
[[nodiscard]] std::expected<StringTable, StringTableFileError> read_whole_string_table_file(
    const DatDatabase& db, std::uint32_t id);

}  // namespace ostrel_dat
