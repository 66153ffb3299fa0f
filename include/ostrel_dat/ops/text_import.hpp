// Translated texts read back from the files `strings` exports (PO, TSV, CSV,
// JSON, JSON Lines) and checked against an open archive: the text edits a
// patch applies, as typed values, with nothing printed.
//
// Every text is named by its table, its key and its place among the key's
// texts (its variant): the PO context "0xTABLE/0xKEY/N", and the columns or
// members of the other formats. Only the texts are read back; languages,
// data IDs and variables in a file are ignored.
//
// The import is all or nothing: any error fails it as a whole, and what
// succeeds is a complete, checked set of edits. Entries that are merely not
// to be taken (fuzzy, untranslated, translated from a text that has changed
// since) are skipped and counted, not errors.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/ops/string_export.hpp"

namespace ostrel_dat::ops {

// One text of a string table, ordered by table, then key, then variant.
struct TextAddress {
  std::uint32_t table = 0;
  std::uint32_t key = 0;
  std::uint32_t variant = 0;
  friend auto operator<=>(const TextAddress&, const TextAddress&) = default;
};

// "0x2300000A/0x014152D5/0": the address as a PO context names it.
std::string text_address_name(const TextAddress& address);

// The format a file's extension names, in any letter case: .po and .pot,
// .tsv, .csv, .json, .jsonl; nothing for any other.
std::optional<StringsFormat> strings_format_of(const std::filesystem::path& path);

struct TextImportOptions {
  // Take PO entries marked fuzzy as translations instead of skipping them.
  bool use_fuzzy = false;
};

// A new text for one variant.
struct TextEdit {
  TextAddress address;
  std::string text;  // UTF-8
};

// The edits of one table, by ascending key and variant, so that a patch
// rewrites each table once.
struct TableEdits {
  std::uint32_t table = 0;
  std::vector<TextEdit> edits;
};

// Edits and unchanged texts count variants (a text given the same in two
// files counts once); the skips count entries.
struct TextImportCounts {
  std::size_t edits = 0;
  // Translations equal to the archive's text as exported: no edit, so the
  // variant keeps its stored code units (lone surrogates included).
  std::size_t unchanged = 0;
  std::size_t untranslated = 0;            // PO entries with an empty msgstr
  std::size_t skipped_fuzzy = 0;           // PO entries marked fuzzy, without use_fuzzy
  std::size_t skipped_source_changed = 0;  // PO msgids no longer the archive's text
  std::size_t tables = 0;                  // tables with at least one edit

  std::size_t skipped() const noexcept { return skipped_fuzzy + skipped_source_changed; }
};

// An entry skipped for a reason the translator should see.
struct TextImportWarning {
  std::string file;  // the source's name
  std::size_t line = 0;
  TextAddress address;
  std::string message;  // "source changed"
};

// "file:line: 0xTABLE/0xKEY/N: message".
std::string describe(const TextImportWarning& warning);

struct TextImport {
  std::vector<TableEdits> tables;  // by ascending table
  TextImportCounts counts;
  std::vector<TextImportWarning> warnings;  // by file, then line
};

enum class TextImportErrorKind : std::uint8_t {
  Unreadable,       // the file could not be read, or its format cannot be read back
  Malformed,        // not what the format allows; the message says what was expected
  InvalidUtf8,      // bytes that are not UTF-8, in the file or made by escapes
  BadAddress,       // a malformed context, or a table, key or variant cell or member
  PluralForms,      // msgid_plural or msgstr[N]: a variant is one message
  UnknownTable,     // no such file in the archive
  NotStringTable,   // the file is of another type
  UnreadableTable,  // a string table that cannot be read; the message says why
  UnknownKey,       // the table has no such key
  UnknownVariant,   // the key has fewer texts
  Conflict,         // two different texts for one variant
};

// "unreadable", "malformed", "invalid UTF-8", "bad address", "plural forms",
// "unknown table", "not a string table", "unreadable table", "unknown key",
// "unknown variant", "conflict".
std::string_view import_error_kind_name(TextImportErrorKind kind);

struct TextImportError {
  TextImportErrorKind kind = TextImportErrorKind::Malformed;
  std::string file;                    // the source's name
  std::size_t line = 0;                // from 1; 0 when the file as a whole is meant
  std::optional<TextAddress> address;  // the text concerned, when known
  std::string message;
};

// "file:line: message", or "file: message" without a line.
std::string describe(const TextImportError& error);

// Why an import failed: at least one error. A malformed file is reported at
// its first fault only, as what follows it cannot be trusted; the archive
// is consulted only when every file has been read.
struct TextImportFailure {
  static constexpr std::size_t kMaxErrors = 100;
  std::vector<TextImportError> errors;  // at most kMaxErrors, by file, then line
  std::size_t total = 0;                // every error found
};

// Reads translation files one at a time, keeping only the texts they name,
// then checks them against an archive. add() and add_file() may be called in
// any number; finish() ends the import and leaves the importer empty.
//
// Memory is bounded by the input: the texts read, and while checking, one
// string table at a time.
class TextImporter {
 public:
  explicit TextImporter(TextImportOptions options = {});

  // One file's bytes, `name` standing for it in errors and warnings. The
  // bytes are read at once and not kept. A UTF-8 byte-order mark at the
  // start is skipped; lines may end in LF or CRLF, the last one or not.
  void add(std::string_view name, std::span<const std::uint8_t> bytes, StringsFormat format);

  // The file at `path`, in `format`, or else the format its extension names
  // (an error for another extension).
  void add_file(const std::filesystem::path& path, std::optional<StringsFormat> format = {});

  // Checks every text read against `db`, reading each table they name once,
  // and returns the edits, or the errors of the files and of the check.
  [[nodiscard]] std::expected<TextImport, TextImportFailure> finish(const DatDatabase& db);

  ~TextImporter();
  TextImporter(TextImporter&&) noexcept;
  TextImporter& operator=(TextImporter&&) noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A translation file in memory: what the viewer receives.
struct TextSource {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
  StringsFormat format = StringsFormat::Po;
};

// TextImporter over `sources`, in order.
[[nodiscard]] std::expected<TextImport, TextImportFailure> import_texts(
    const DatDatabase& db, std::span<const TextSource> sources, const TextImportOptions& options);

// TextImporter over the files at `paths`, in order, each in `format` or the
// format its extension names.
[[nodiscard]] std::expected<TextImport, TextImportFailure> import_text_files(
    const DatDatabase& db, std::span<const std::filesystem::path> paths,
    std::optional<StringsFormat> format, const TextImportOptions& options);

}  // namespace ostrel_dat::ops
