// What the readers of translation files hand to the check against the
// archive: each text a file names, with its place in the file, or the one
// fault that stopped the file's reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ostrel_dat/ops/text_import.hpp"

namespace ostrel_dat::ops::text_import {

enum class Offer : std::uint8_t {
  Translation,   // a new text for the variant, or the same one
  Fuzzy,         // a PO translation marked fuzzy (taken only with use_fuzzy)
  Untranslated,  // a PO entry with an empty msgstr: the variant keeps its text
};

struct ImportedText {
  TextAddress address;
  std::uint32_t source = 0;  // the file, in the order the files were added
  std::size_t line = 0;
  Offer offer = Offer::Translation;
  std::string text;
  // A PO msgid: the text the translation was made from, which must still be
  // the archive's.
  std::optional<std::string> original;
};

struct FileFault {
  TextImportErrorKind kind = TextImportErrorKind::Malformed;
  std::size_t line = 0;
  std::string message;
  std::optional<TextAddress> address;
};

using ReadResult = std::expected<void, FileFault>;

// The readers. `text` is the whole file, valid UTF-8 without a byte-order
// mark; each appends the texts it names to `out`, in file order, with
// `source` set.
ReadResult read_po(std::string_view text, std::uint32_t source, std::vector<ImportedText>& out);
ReadResult read_rows(std::string_view text, bool csv, std::uint32_t source,
                     std::vector<ImportedText>& out);
ReadResult read_json(std::string_view text, bool lines, std::uint32_t source,
                     std::vector<ImportedText>& out);

// "0x2300000A": 0x or 0X and one to eight hexadecimal digits in either case.
std::optional<std::uint32_t> parse_hex_u32(std::string_view text);
// "12": decimal digits only, at most 4294967295.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);
// "0xTABLE/0xKEY/N".
std::optional<TextAddress> parse_text_address(std::string_view text);

// The number of the line that holds byte `offset` of `text`, from 1.
std::size_t line_of(std::string_view text, std::size_t offset);

// Splits a file into lines at LF, dropping a CR before it; a last line
// without LF counts, an empty remainder after the last LF does not.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text) : rest_(text) {}

  // The next line, or false at the end.
  bool next(std::string_view& line);
  // The number of the line next() gave last, from 1.
  std::size_t number() const noexcept { return number_; }

 private:
  std::string_view rest_;
  std::size_t number_ = 0;
};

// The errors of an import: of all those added, in whatever order, the first
// TextImportFailure::kMaxErrors by file and line are kept.
class ErrorList {
 public:
  void add(std::uint32_t source, TextImportError error);
  bool empty() const noexcept { return total_ == 0; }
  // The kept errors by file, then line, then the order they came in.
  TextImportFailure failure() &&;

 private:
  struct Kept {
    std::uint32_t source;
    std::size_t line;
    std::size_t order;
    TextImportError error;

    bool operator<(const Kept& other) const {
      return std::tie(source, line, order) < std::tie(other.source, other.line, other.order);
    }
  };

  std::vector<Kept> kept_;  // a max-heap: the last kept error on top
  std::size_t total_ = 0;
};

// Checks the texts read from every file against `db` and gives the edits;
// the faults found go to `errors`, and the result is then to be dropped.
// `texts` must be sorted by address, in file order within an address;
// `names` names the files.
TextImport check_texts(const DatDatabase& db, std::vector<ImportedText> texts,
                       const std::vector<std::string>& names, const TextImportOptions& options,
                       ErrorList& errors);

}  // namespace ostrel_dat::ops::text_import
