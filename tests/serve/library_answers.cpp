/*
 * Computes, from the library's own reading of an archive, the JSON that the serve API is expected
 * to return, so that tests can compare answers field for field. sorted_ids gives the ascending
 * identifier list that the listing, totals and search helpers all walk. type_of classifies an
 * identifier by its value and the archive's kind, not by its content. file_rows, type_rows and
 * string_entries build rows from directory entries and expanded payloads. hits_where reads every
 * string table, runs a caller-given marker over each text in UTF-16 units, and cuts long texts to
 * a unit budget. Identifiers are looked up with at() and payloads are taken with value(), so
 * callers must pass identifiers the archive holds.
 */
#include "library_answers.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "support/plain_utf16.hpp"
#include "support/string_table_writer.hpp"

namespace ostrel_dat::serve_test::library_answers {
namespace {

// Packs each UTF-16 unit low byte first, so u'A' (0x0041) becomes 0x41, 0x00, and hands the result
// to the little-endian converter to get UTF-8.
std::string utf8_of(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return fixture::plain_utf8_from_utf16le(bytes);
}

}  // namespace

// Eleven bytes hold "0x", eight hex digits and the terminating NUL; %08X pads with zeros and
// writes upper case, so 43981 gives "0x0000ABCD".
std::string hex_id(std::uint32_t id) {
  char buf[11];
  std::snprintf(buf, sizeof buf, "0x%08X", id);
  return buf;
}

// The directory's iteration order is not relied on; sorting gives the ascending order that API
// pages and totals are checked against.
std::vector<std::uint32_t> sorted_ids(const DatDatabase& db) {
  std::vector<std::uint32_t> ids;
  for (const auto& [id, entry] : db.files())
    ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The type comes from the identifier and the archive kind alone, so a file whose bytes are not
// what its identifier says still gets that type.
DatFileType type_of(const DatDatabase& db, std::uint32_t id) {
  return from_id_in_dat(id, db.dat_kind());
}

// Rows follow the order of `ids` as given, so the caller decides the sorting; at() requires every
// identifier to be in the directory.
Json file_rows(const DatDatabase& db, const std::vector<std::uint32_t>& ids) {
  Json rows = Json::array();
  for (std::uint32_t id : ids) {
    const DatFileEntry& e = db.files().at(id);
    rows.push_back({{"id", id},
                    {"id_hex", hex_id(id)},
                    {"type", to_string(type_of(db, id))},
                    {"size", e.size},
                    {"compressed", e.is_compressed()}});
  }
  return rows;
}

// Filters the ascending list, so the result stays ascending.
std::vector<std::uint32_t> ids_where(const DatDatabase& db,
                                     const std::function<bool(std::uint32_t)>& keep) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t id : sorted_ids(db)) {
    if (keep(id)) out.push_back(id);
  }
  return out;
}

// Keyed by the numeric type value, so the output is ordered by that value rather than by name,
// with one row per type that has at least one file. Each row is created with zeroed counters on
// its type's first file.
Json type_rows(const DatDatabase& db) {
  std::map<std::uint32_t, Json> rows;
  for (std::uint32_t id : sorted_ids(db)) {
    const DatFileEntry& e = db.files().at(id);
    const DatFileType type = type_of(db, id);
    Json& row = rows[static_cast<std::uint32_t>(type)];
    if (row.is_null()) {
      row = {{"type", to_string(type)},
             {"files", 0},
             {"stored_bytes", 0},
             {"expanded_bytes", 0},
             {"compressed", 0}};
    }
    row["files"] = row["files"].get<std::uint64_t>() + 1;
    row["stored_bytes"] = row["stored_bytes"].get<std::uint64_t>() + e.size;
    // A compressed file counts the length it actually expands to; an uncompressed one counts its
    // stored size for both totals.
    row["expanded_bytes"] = row["expanded_bytes"].get<std::uint64_t>() +
                      (e.is_compressed() ? db.get_file(id).value().size() : e.size);
    row["compressed"] = row["compressed"].get<std::uint64_t>() + (e.is_compressed() ? 1 : 0);
  }
  Json out = Json::array();
  for (auto& [type, row] : rows)
    out.push_back(row);
  return out;
}

// Both the payload and the table parse go through value(), so the identifier must name a readable
// string table. Entries are listed by ascending key.
Json string_entries(const DatDatabase& db, std::uint32_t id) {
  auto bytes = db.get_file(id).value();
  ByteCursor cursor(bytes);
  StringTable table = StringTable::read(cursor).value();
  std::vector<std::uint32_t> keys;
  for (const auto& [key, entry] : table.strings)
    keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  Json entries = Json::array();
  for (std::uint32_t key : keys) {
    const StringTableString& e = table.strings.at(key);
    entries.push_back({{"key", key},
                       {"key_hex", hex_id(key)},
                       {"data_id", e.data_id},
                       {"data_id_hex", hex_id(e.data_id)},
                       {"strings", e.strings},
                       {"variables", e.variables}});
  }
  return entries;
}

// Copies byte for byte, so a response body can be compared exactly with file bytes, NUL bytes
// included.
std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Tables are visited in ascending identifier order, keys ascending within a table, and variants by
// index, which gives the hit order /api/search must match.
Json hits_where(const DatDatabase& db, const Marker& marker, std::size_t units) {
  Json hits = Json::array();
  for (std::uint32_t id : sorted_ids(db)) {
    if (type_of(db, id) != DatFileType::StringTable) continue;
    auto bytes = db.get_file(id).value();
    ByteCursor cursor(bytes);
    auto table = StringTable::read(cursor);
    if (!table) continue;
    std::vector<std::uint32_t> keys;
    for (const auto& [key, entry] : table->strings)
      keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    for (std::uint32_t key : keys) {
      const auto& texts = table->strings.at(key).strings;
      for (std::size_t v = 0; v < texts.size(); ++v) {
        // Converted to UTF-16 because the marker's spans and the `units` budget both count UTF-16
        // units.
        const std::u16string text = fixture::utf16_from_utf8(std::string(texts[v]));
        const Marks marks = marker(text);
        if (marks.empty()) continue;
        // If the last kept unit is a high surrogate, the cut would split a pair, so one unit fewer
        // is kept; a cut at 2000 that falls inside an emoji keeps 1999 units.
        std::size_t kept = std::min(units, text.size());
        if (kept < text.size() && text[kept - 1] >= 0xD800 && text[kept - 1] <= 0xDBFF) --kept;
        Json shown = Json::array();
        for (const auto& [begin, end] : marks) {
          // Only matches that start before the cut are shown, with their ends clipped to it;
          // {1999, 2001} becomes {1999, 2000}. An empty span at the very end is kept only when
          // nothing was cut.
          if (begin < kept || (kept == text.size() && begin == kept)) {
            shown.push_back({begin, std::min(end, kept)});
          }
        }
        hits.push_back({{"table", id},
                        {"table_hex", hex_id(id)},
                        {"key", key},
                        {"key_hex", hex_id(key)},
                        {"variant", v},
                        {"text", utf8_of(std::u16string_view(text).substr(0, kept))},
                        {"truncated", kept < text.size()},
                        {"marks", std::move(shown)}});
      }
    }
  }
  return hits;
}

}  // namespace ostrel_dat::serve_test::library_answers
