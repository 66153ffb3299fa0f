// Loading string tables for the engines, with their one wording of failure.
#include "table_load.hpp"

namespace ostrel_dat::ops {
namespace {

std::string unreadable(const BinReadError& error) {
  return "not a readable string table: " + error.message();
}

}  // namespace

std::expected<LoadedStringTable, std::string> load_table(const DatDatabase& db,
                                                         const DatFileEntry& entry) {
  // Allow makes bytes after the table's end no reason to fail; a failed load carries either the
  // archive's fetch error or the parser's error.
  auto loaded = load_string_table(db, entry, TrailingBytes::Allow);
  if (loaded) return std::move(*loaded);
  // A fetch error's message passes through as it stands; any other failure is a parse error and
  // gets the wording every engine shares.
  if (const DatError* fetch = loaded.error().fetch_error()) return std::unexpected(fetch->message());
  return std::unexpected(unreadable(*loaded.error().parse_error()));
}

std::expected<StringTableView, std::string> parse_table(std::span<const std::uint8_t> payload) {
  auto parsed = StringTableView::parse(payload);
  if (!parsed) return std::unexpected(unreadable(parsed.error()));
  return std::move(*parsed);
}

}  // namespace ostrel_dat::ops
