// The import of translated texts: files read one at a time into the texts
// they name, then checked against the archive all at once.
#include "ostrel_dat/ops/text_import.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imported_text.hpp"
#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/text_escape.hpp"
#include "utf8_check.hpp"

namespace ostrel_dat::ops {

using text_import::ErrorList;
using text_import::ImportedText;

// Table and key each go through hex_id and the variant is written in decimal, joined by slashes,
// so variant 2 ends the name in "/2".
std::string text_address_name(const TextAddress& address) {
  return hex_id(address.table) + '/' + hex_id(address.key) + '/' + std::to_string(address.variant);
}

std::optional<StringsFormat> strings_format_of(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Only ASCII A to Z are lowered, so ".PO" and ".Pot" both read as po; extension() gives only the
  // last extension, so "x.po.bak" yields nullopt.
  std::ranges::transform(extension, extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (extension == ".po" || extension == ".pot") return StringsFormat::Po;
  if (extension == ".tsv") return StringsFormat::Tsv;
  if (extension == ".csv") return StringsFormat::Csv;
  if (extension == ".json") return StringsFormat::Json;
  if (extension == ".jsonl") return StringsFormat::Jsonl;
  return std::nullopt;
}

std::string_view import_error_kind_name(TextImportErrorKind kind) {
  switch (kind) {
    case TextImportErrorKind::Unreadable:
      return "unreadable";
    case TextImportErrorKind::Malformed:
      return "malformed";
    case TextImportErrorKind::InvalidUtf8:
      return "invalid UTF-8";
    case TextImportErrorKind::BadAddress:
      return "bad address";
    case TextImportErrorKind::PluralForms:
      return "plural forms";
    case TextImportErrorKind::UnknownTable:
      return "unknown table";
    case TextImportErrorKind::NotStringTable:
      return "not a string table";
    case TextImportErrorKind::UnreadableTable:
      return "unreadable table";
    case TextImportErrorKind::UnknownKey:
      return "unknown key";
    case TextImportErrorKind::UnknownVariant:
      return "unknown variant";
    case TextImportErrorKind::Conflict:
      break;
  }
  // Conflict breaks out of the switch to reach this return, which a value outside the enumerators
  // also reaches.
  return "conflict";
}

std::string describe(const TextImportWarning& warning) {
  return escape_for_terminal(warning.file) + ':' + std::to_string(warning.line) + ": " +
         text_address_name(warning.address) + ": " + warning.message;
}

std::string describe(const TextImportError& error) {
  std::string out = escape_for_terminal(error.file);
  if (error.line > 0) out += ':' + std::to_string(error.line);
  return out + ": " + error.message;
}

// Source numbers index names: each add or refusal appends one name, and errors and texts name
// their file by that index.
struct TextImporter::State {
  TextImportOptions options;
  std::vector<std::string> names;  // of the files, by the order they came in
  std::vector<ImportedText> texts;
  ErrorList errors;

  void fail(std::uint32_t source, TextImportErrorKind kind, std::size_t line, std::string message) {
    errors.add(source, {kind, names[source], line, std::nullopt, std::move(message)});
  }

  // A file that cannot be read at all.
  void refuse(std::string name, std::string message) {
    // The name is pushed first so the refusal gets a source number like any file that was read;
    // texts are then dropped because the import has failed.
    names.push_back(std::move(name));
    fail(static_cast<std::uint32_t>(names.size() - 1), TextImportErrorKind::Unreadable, 0,
         std::move(message));
    texts.clear();
    texts.shrink_to_fit();
  }
};

namespace {

// The whole file, or why it cannot be read.
std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path) {
  // Owning the handle with fclose closes the file on every return; a failed fopen leaves it null.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                             &std::fclose);
  if (!file) return std::unexpected(std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return std::unexpected(std::strerror(errno));
  return bytes;
}

}  // namespace

TextImporter::TextImporter(TextImportOptions options) : state_(std::make_unique<State>()) {
  state_->options = options;
}

TextImporter::~TextImporter() = default;
TextImporter::TextImporter(TextImporter&&) noexcept = default;
TextImporter& TextImporter::operator=(TextImporter&&) noexcept = default;

void TextImporter::add(std::string_view name, std::span<const std::uint8_t> bytes,
                       StringsFormat format) {
  State& state = *state_;
  // Every call takes a source number, even one that fails at once, so later files' numbers still
  // match their place in names.
  const auto source = static_cast<std::uint32_t>(state.names.size());
  state.names.emplace_back(name);
  if (format == StringsFormat::Text)
    return state.fail(source, TextImportErrorKind::Unreadable, 0,
                      "the text format cannot be read back: export as po, tsv, csv, json or jsonl");
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // A UTF-8 byte order mark is skipped; reported offsets add it back, so a bad byte at index 5
  // after the mark is reported at offset 8, while the line is counted in the text without it.
  const std::size_t mark = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  text.remove_prefix(mark);
  // The whole file is checked before any reader runs, so readers only ever see valid UTF-8;
  // text[valid] is the first bad byte.
  if (const std::size_t valid = valid_utf8_prefix(text); valid != text.size()) {
    char detail[64];
    std::snprintf(detail, sizeof detail, " (byte 0x%02X at offset %zu)",
                  static_cast<unsigned char>(text[valid]), mark + valid);
    return state.fail(source, TextImportErrorKind::InvalidUtf8, text_import::line_of(text, valid),
                      std::string("invalid UTF-8") + detail);
  }
  // A reader that fails may already have appended texts; this count lets them be cut off again.
  const std::size_t before = state.texts.size();
  text_import::ReadResult read;
  switch (format) {
    case StringsFormat::Po:
      read = text_import::read_po(text, source, state.texts);
      break;
    case StringsFormat::Tsv:
    case StringsFormat::Csv:
      read = text_import::read_rows(text, format == StringsFormat::Csv, source, state.texts);
      break;
    case StringsFormat::Json:
    case StringsFormat::Jsonl:
      read = text_import::read_json(text, format == StringsFormat::Jsonl, source, state.texts);
      break;
    case StringsFormat::Text:
      break;
  }
  if (!read) {
    state.texts.resize(before);
    text_import::FileFault& fault = read.error();
    state.errors.add(source, {fault.kind, state.names[source], fault.line, fault.address,
                              std::move(fault.message)});
  }
  // The import has failed: the files that follow are still read, for their
  // errors, but no text is kept.
  if (!state.errors.empty()) {
    // Texts added by this same call go too, and each later add clears again whatever its reader
    // appended; shrink_to_fit gives the memory back.
    state.texts.clear();
    state.texts.shrink_to_fit();
  }
}

void TextImporter::add_file(const std::filesystem::path& path,
                            std::optional<StringsFormat> format) {
  // A format given by the caller wins over the extension.
  if (!format) format = strings_format_of(path);
  if (!format)
    return state_->refuse(
        path.string(),
        "cannot tell the format from the extension: name it (po, tsv, csv, json or jsonl)");
  auto bytes = read_file(path);
  if (!bytes) return state_->refuse(path.string(), "cannot read: " + bytes.error());
  // path.string() becomes the name used in every message about this file.
  add(path.string(), *bytes, *format);
}

std::expected<TextImport, TextImportFailure> TextImporter::finish(const DatDatabase& db) {
  // The state is moved out and the importer reset to an empty one with the same options, so it can
  // take a new set of files after finish.
  State state = std::move(*state_);
  *state_ = State{};
  state_->options = state.options;
  // Any read error ends the import here, before the archive is looked at.
  if (!state.errors.empty()) return std::unexpected(std::move(state.errors).failure());
  // check_texts needs texts of one table, key and variant adjacent; being stable, the sort keeps
  // texts of one address in the order files were added and lines read, so a conflict names the
  // earliest as the chosen text.
  std::ranges::stable_sort(state.texts, {}, &ImportedText::address);
  TextImport result = text_import::check_texts(db, std::move(state.texts), state.names,
                                               state.options, state.errors);
  // Errors from the check also fail the whole import; no partial result is returned.
  if (!state.errors.empty()) return std::unexpected(std::move(state.errors).failure());
  return result;
}

std::expected<TextImport, TextImportFailure> import_texts(const DatDatabase& db,
                                                          std::span<const TextSource> sources,
                                                          const TextImportOptions& options) {
  TextImporter importer(options);
  for (const TextSource& source : sources)
    importer.add(source.name, source.bytes, source.format);
  return importer.finish(db);
}

std::expected<TextImport, TextImportFailure> import_text_files(
    const DatDatabase& db, std::span<const std::filesystem::path> paths,
    std::optional<StringsFormat> format, const TextImportOptions& options) {
  TextImporter importer(options);
  for (const std::filesystem::path& path : paths)
    importer.add_file(path, format);
  return importer.finish(db);
}

}  // namespace ostrel_dat::ops
