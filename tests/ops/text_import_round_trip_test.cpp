// Texts exported by `strings`, changed, and imported again give exactly the
// changes as edits, in every format; an unchanged export gives none.
#include <catch2/catch.hpp>

#include "text_import_fixture.hpp"

namespace ostrel_dat::ops {
namespace {

using namespace import_fixture;

// Every kind of text a file has to carry: CJK, emoji, quotes, tabs, line
// breaks (LF, CR, CRLF), backslashes, control characters, an empty text
// filled and a text emptied, in both tables.
const Changes kChanges = {
    {{kTable, 0x10, 0}, "Bonjour"},
    {{kTable, 0x10, 1}, "Tab\tand\ttabs"},
    {{kTable, 0x10, 2}, "Zeile eins\nZeile zwei\n"},
    {{kTable, 0x10, 3}, "C:\\path\\ \"quoted\", 'single'"},
    {{kTable, 0x10, 4}, "was empty"},
    {{kTable, 0x20, 0}, "中文文本，한국어"},
    {{kTable, 0x20, 1}, "🎉🎊 fête"},
    {{kTable, 0x20, 3}, "CR\rLF\nCRLF\r\n"},
    {{kTable, 0x20, 4}, ""},
    {{kTable, 0x40, 1}, "bell\a esc\x1B del\x7F nbsp\u00A0"},
    {{kPacked, 0x01, 1}, "Gewitter"},
};

TEST_CASE("ostrel_dat_ops: an export changed and imported gives exactly the changes") {
  const DatDatabase db = open_archive();
  const auto format =
      GENERATE(StringsFormat::Tsv, StringsFormat::Csv, StringsFormat::Json, StringsFormat::Jsonl);
  INFO("format " << format_name(format));
  // The export of the archive with the texts changed is the original's
  // export edited: every other byte is the same.
  const std::string changed = export_all(open_archive(kChanges), format);
  const TextImport import = succeeded(import_one(db, changed, format));
  CHECK(edits_of(import) == as_edits(kChanges));
  CHECK(import.counts.edits == kChanges.size());
  CHECK(import.counts.unchanged == kVariants - kChanges.size());
  CHECK(import.counts.tables == 2);
  CHECK(import.counts.skipped() == 0);
  CHECK(import.warnings.empty());
  REQUIRE(import.tables.size() == 2);
  CHECK(import.tables[0].table == kTable);
  CHECK(import.tables[1].table == kPacked);
}

TEST_CASE("ostrel_dat_ops: a PO export translated and imported gives exactly the translations") {
  const DatDatabase db = open_archive();
  // An empty msgstr means untranslated, so no PO can empty a text.
  Changes translations = kChanges;
  translations.erase({kTable, 0x20, 4});
  const std::string po = translated_po(export_all(db, StringsFormat::Po), translations);
  const TextImport import = succeeded(import_one(db, po, StringsFormat::Po));
  CHECK(edits_of(import) == as_edits(translations));
  CHECK(import.counts.untranslated == kVariants - kLeftOutOfPo - translations.size());
  CHECK(import.counts.unchanged == 0);
}

TEST_CASE("ostrel_dat_ops: an unchanged export imports to no edit in every format") {
  const DatDatabase db = open_archive();
  const auto format = GENERATE(StringsFormat::Tsv, StringsFormat::Csv, StringsFormat::Json,
                               StringsFormat::Jsonl, StringsFormat::Po);
  INFO("format " << format_name(format));
  const TextImport import = succeeded(import_one(db, export_all(db, format), format));
  CHECK(import.tables.empty());
  CHECK(import.counts.edits == 0);
  CHECK(import.counts.tables == 0);
  if (format == StringsFormat::Po) {
    // A template: every msgstr empty.
    CHECK(import.counts.untranslated == kVariants - kLeftOutOfPo);
  } else {
    // The lone surrogate too, exported as U+FFFD: the variant keeps its
    // stored code units.
    CHECK(import.counts.unchanged == kVariants);
  }
}

}  // namespace
}  // namespace ostrel_dat::ops
