// The text import's fixture archive.
#include "text_import_fixture.hpp"

#include <catch2/catch.hpp>
#include <stdexcept>

#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/text_escape.hpp"
#include "support/archive_builder.hpp"
#include "support/string_table_writer.hpp"

namespace ostrel_dat::ops::import_fixture {
namespace {

using fixture::utf16_from_utf8;

// Fields go in the order key, zero, texts, variables, zero; only the key, the texts and the
// variables differ between the fixture's entries.
fixture::StringTableEntrySpec entry(std::uint32_t key, std::vector<std::u16string> texts,
                                    std::vector<std::uint32_t> variables = {}) {
  return {key, 0, std::move(texts), std::move(variables), 0};
}

// Variant numbers follow list positions, so the third literal here is variant 2 of its entry.
std::vector<std::u16string> utf16(std::initializer_list<std::string_view> texts) {
  std::vector<std::u16string> out;
  for (std::string_view text : texts)
    out.push_back(utf16_from_utf8(text));
  return out;
}

// Gathers everything export_strings writes, appended in call order, so export_all can return it as
// one string.
class StringSink final : public ByteSink {
 public:
  std::string text;
  void write(std::string_view bytes) override { text += bytes; }
};

}  // namespace

DatDatabase open_archive(const Changes& changes) {
  // The specs are built first so that `changes` can rewrite texts before encoding. Readable
  // variants total 18 = kVariants: kTable has 5+5+0+2+3 = 15, and kPacked has 1 for key 0x02 plus
  // 2 for the second 0x01 entry. The two texts of 0x50 holding U+0000 and U+0004 are kLeftOutOfPo.
  std::vector<fixture::StringTableSpec> tables = {
      {kTable,
       1,
       0,
       {
           entry(
               0x10,
               utf16({"Hello", "Tab\there", "Line one\nLine two\n", "Back\\slash \"quoted\"", ""}),
               {7, 8}),
           entry(0x20, utf16({"日本語のテキスト", "emoji 🎉 party", "comma, and \"quote\"",
                              "CRLF\r\nend", "  spaces  "})),
           entry(0x30, {}),
           entry(0x40, {u"\xD800 lone", u"ctrl \x01 \x1B \x7F end"}),
           entry(0x50, {std::u16string(u"nul\0inside", 10), u"ctrl\x04here", u"after left-out"}),
       }},
      {kPacked,
       1,
       0,
       {
           entry(0x01, utf16({"stored first, replaced"})),
           entry(0x02,
                 utf16({"A long text for the tools that wrap lines: the quick brown fox jumps "
                        "over the lazy dog, again and again, until the line is long."})),
           entry(0x01, utf16({"Storm", "Sturm"})),
       }},
  };
  // A change whose table or key matches nothing throws invalid_argument below. A variant past the
  // entry's texts throws out_of_range from at().
  for (const auto& [address, text] : changes) {
    bool done = false;
    for (fixture::StringTableSpec& table : tables) {
      if (table.id != address.table) continue;
      // The last entry of a key is the one read.
      for (auto it = table.entries.rbegin(); it != table.entries.rend() && !done; ++it) {
        if (it->key != address.key) continue;
        // This replaces the UTF-16 text at the variant index, so an address can only change an
        // existing text, never add one.
        it->strings.at(address.variant) = utf16_from_utf8(text);
        // This stops the reverse scan after the first match from the end, so the earlier 0x01
        // entry of kPacked keeps "stored first, replaced".
        done = true;
      }
    }
    if (!done) throw std::invalid_argument("no text at " + text_address_name(address));
  }
  fixture::ArchiveSpec spec;
  // These four bytes are not a string table; the export and the import have to pass over this
  // file.
  spec.files.push_back({kTexture, {1, 2, 3, 4}});
  spec.files.push_back({kTable, fixture::encode_string_table(tables[0])});
  spec.files.push_back({kPacked, fixture::encode_string_table(tables[1]), /*compress=*/true});
  // This is a copy of the plain table, already carrying any changes, cut to half its encoded
  // length and stored as kUnreadable, so it cannot be read as a whole table.
  std::vector<std::uint8_t> cut = fixture::encode_string_table(tables[0]);
  cut.resize(cut.size() / 2);
  spec.files.push_back({kUnreadable, cut});
  auto db = DatDatabase::open_memory(fixture::build_archive(spec).bytes);
  // Opening failure throws, so every caller gets an open database.
  if (!db) throw std::runtime_error("the fixture archive does not open");
  return std::move(*db);
}

std::string export_all(const DatDatabase& db, StringsFormat format) {
  StringSink sink;
  ExportOptions options;
  options.source_name = "fixture.dat";
  // The empty second argument and the fixed source name are the same on every call. This makes two
  // exports differ only where their texts do.
  export_strings(db, {}, format, sink, options);
  return sink.text;
}

std::expected<TextImport, TextImportFailure> import_one(const DatDatabase& db,
                                                        std::string_view text, StringsFormat format,
                                                        TextImportOptions options,
                                                        std::string_view name) {
  // The source points into `text`'s bytes and copies nothing, so `text` must outlive the
  // import_texts call.
  const TextSource source{
      name, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, format};
  return import_texts(db, {&source, 1}, options);
}

std::vector<std::pair<TextAddress, std::string>> edits_of(const TextImport& import) {
  std::vector<std::pair<TextAddress, std::string>> out;
  // Edits come out table by table in the result's order, then in each table's edit order.
  for (const TableEdits& table : import.tables) {
    for (const TextEdit& edit : table.edits)
      out.emplace_back(edit.address, edit.text);
  }
  return out;
}

std::vector<std::pair<TextAddress, std::string>> as_edits(const Changes& changes) {
  // Changes is a std::map, so these pairs are in TextAddress order. They equal edits_of only when
  // the import also orders its edits that way.
  return {changes.begin(), changes.end()};
}

// For each address, this finds the msgctxt line naming it, then the first empty msgstr after it,
// and swaps in the quoted text. A missing context throws invalid_argument.
std::string translated_po(std::string po, const Changes& translations) {
  for (const auto& [address, text] : translations) {
    const std::string context = "msgctxt \"" + text_address_name(address) + "\"\n";
    const std::size_t at = po.find(context);
    if (at == std::string::npos) throw std::invalid_argument("no message " + context);
    // The leading newline makes this match only a msgstr at the start of a line. The replacement
    // keeps that newline and the trailing one.
    constexpr std::string_view kEmpty = "\nmsgstr \"\"\n";
    const std::size_t str = po.find(kEmpty, at);
    po.replace(str, kEmpty.size(), "\nmsgstr " + po_string(text) + '\n');
  }
  return po;
}

std::string describe(const TextImportFailure& failure) {
  std::string out;
  for (const TextImportError& error : failure.errors)
    out += ops::describe(error) + '\n';
  return out;
}

TextImport succeeded(std::expected<TextImport, TextImportFailure> import) {
  // INFO is recorded before REQUIRE, so a failed import shows its errors. describe runs only on
  // failure, because error() is valid only then.
  INFO((import ? std::string() : describe(import.error())));
  REQUIRE(import.has_value());
  return std::move(*import);
}

}  // namespace ostrel_dat::ops::import_fixture
