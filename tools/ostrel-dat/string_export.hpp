// String tables written out for people, spreadsheets, scripts and
// translators. A writer takes one table at a time and keeps nothing of it,
// so an export of any size needs memory for its largest table only.
//
// Every format lists keys in ascending order and each entry's texts
// (variants) in stored order, numbered from 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "ostrel_dat/string_table_view.hpp"

namespace ostrel_dat::cli {

enum class StringsFormat {
  Text,   // readable, with control characters escaped
  Tsv,    // a header row, then one row per text; \t \n \r \\ escaped
  Csv,    // the same rows as RFC 4180 CSV: CRLF line ends, quoted cells
  Json,   // one array of tables with their entries
  Jsonl,  // one object per entry, carrying its table's identifier
  Po,     // a gettext template: one message per text, msgctxt "0xTABLE/0xKEY/N";
          // a text holding U+0000 or U+0004 is left out (see PoWriter)
};

class StringsWriter {
 public:
  virtual ~StringsWriter() = default;
  // `id` is the file the table was read from, which the table's own id
  // field may contradict. Entries are those StringTable::read keeps.
  virtual void table(std::uint32_t id, const StringTableView& table) = 0;
  // Ends the document (closes a JSON array).
  virtual void finish() {}
  // Texts the format cannot hold, left out of the output with a comment in
  // their place (only PO leaves any out).
  virtual std::size_t left_out() const { return 0; }
};

// `archive_name` names the source in the PO header.
std::unique_ptr<StringsWriter> make_strings_writer(StringsFormat format, std::ostream& out,
                                                   const std::string& archive_name);

}  // namespace ostrel_dat::cli
