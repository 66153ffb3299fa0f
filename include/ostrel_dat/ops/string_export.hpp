// String tables written out for people, spreadsheets, scripts and
// translators, into a ByteSink. A writer takes one table at a time and keeps
// nothing of it, so an export of any size needs memory for its largest table
// only.
//
// Every format lists keys in ascending order and each entry's texts
// (variants) in stored order, numbered from 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/string_table_view.hpp"

namespace ostrel_dat::ops {

// Where an export's bytes go: a file, a stream, a Python file object.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // The next bytes of the output, in order.
  virtual void write(std::string_view bytes) = 0;
};

enum class StringsFormat : std::uint8_t {
  Text,   // readable, with control characters escaped
  Tsv,    // a header row, then one row per text; \t \n \r \\ escaped (kTsvEscapesHelp)
  Csv,    // the same rows as RFC 4180 CSV: CRLF line ends, quoted cells
  Json,   // one array of tables with their entries
  Jsonl,  // one object per entry, carrying its table's identifier
  Po,     // a gettext template: one message per text, msgctxt "0xTABLE/0xKEY/N";
          // a text holding U+0000 or U+0004 is left out (see PoWriter)
};

// "text", "tsv", "csv", "json", "jsonl", "po"; and back, in any letter case.
std::string_view format_name(StringsFormat format);
std::optional<StringsFormat> parse_strings_format(std::string_view name);

class StringsWriter {
 public:
  virtual ~StringsWriter() = default;
  // `id` is the file the table was read from, which the table's own id
  // field may contradict. Entries are those StringTable::read keeps.
  virtual void table(std::uint32_t id, const StringTableView& table) = 0;
  // Ends the document (closes a JSON array) and hands every byte to the sink.
  virtual void finish() = 0;
  // Texts the format cannot hold, left out of the output with a comment in
  // their place (only PO leaves any out).
  virtual std::size_t left_out() const { return 0; }
};

// `source_name` names the archive in the PO header (see source_name()).
// The writer holds a little output back and hands it to `sink` in pieces;
// finish() hands over the rest.
std::unique_ptr<StringsWriter> make_strings_writer(StringsFormat format, ByteSink& sink,
                                                   std::string_view source_name);

// The archive's file name, fit for a one-line header: control characters
// become '?'.
std::string source_name(const std::filesystem::path& archive);

struct ExportProblem {
  std::uint32_t id = 0;
  std::string message;  // why the file is not a readable string table
};

struct ExportOptions {
  std::string source_name;  // for the PO header
  // Each table that cannot be read, when it is met; the export goes on
  // without it.
  std::function<void(const ExportProblem&)> on_problem;
  std::stop_token stop;  // ends the export between two tables
};

struct ExportSummary {
  std::size_t tables = 0;    // written
  std::size_t problems = 0;  // tables that could not be read
  std::size_t left_out = 0;  // texts the format cannot hold
  bool cancelled = false;
};

// Writes the tables `ids` names, by ascending identifier and each once
// (every string table of the archive when `ids` is empty), as `format`.
// Tables that several entries share are read once. REQUIRES: every id is in
// the archive.
ExportSummary export_strings(const DatDatabase& db, std::span<const std::uint32_t> ids,
                             StringsFormat format, ByteSink& sink, const ExportOptions& options);

}  // namespace ostrel_dat::ops
