// PO files as translators and gettext's tools leave them: what is taken,
// what is skipped and counted, and what is ignored.
#include <catch2/catch.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "text_import_fixture.hpp"

namespace ostrel_dat::ops {
namespace {

using namespace import_fixture;

// This is one PO file, the options for it, and everything its import should give.
struct PoCase {
  const char* name;
  std::string po;  // LF line ends, a newline at the end
  // This is copied into TextImportOptions::use_fuzzy for the import.
  bool use_fuzzy = false;
  // These are the expected edits, compared in address order.
  Changes edits;
  // unchanged, untranslated, skipped fuzzy, skipped source changed
  std::tuple<std::size_t, std::size_t, std::size_t, std::size_t> counts;
  // These are the lines of the "source changed" warnings. Each is the 1-based line of the entry's
  // msgctxt, so the case whose first entry changed its msgid expects {1}.
  std::vector<std::size_t> source_changed_lines;
};

// Key 0x10 of the table holds "Hello", "Tab\there", "Line one\nLine two\n",
// "Back\\slash \"quoted\"" and "".
const std::vector<PoCase> kCases = {
    {"an empty msgstr leaves the text",
     "msgctxt \"0x23000001/0x00000010/0\"\nmsgid \"Hello\"\nmsgstr \"\"\n",
     false,
     {},
     {0, 1, 0, 0},
     {}},
    {"a fuzzy entry is skipped and counted",
     "#, fuzzy\nmsgctxt \"0x23000001/0x00000010/0\"\nmsgid \"Hello\"\nmsgstr \"Salut\"\n",
     false,
     {},
     {0, 0, 1, 0},
     {}},
    {"a fuzzy entry is taken with use_fuzzy",
     "#, fuzzy\nmsgctxt \"0x23000001/0x00000010/0\"\nmsgid \"Hello\"\nmsgstr \"Salut\"\n",
     true,
     {{{kTable, 0x10, 0}, "Salut"}},
     {0, 0, 0, 0},
     {}},
    {"fuzzy among other flags marks its entry only",
     "#, c-format, fuzzy\nmsgctxt \"0x23000001/0x00000010/0\"\nmsgid \"Hello\"\nmsgstr "
     "\"Salut\"\n\nmsgctxt \"0x23000001/0x00000010/1\"\nmsgid \"Tab\\there\"\nmsgstr \"Onglet\"\n",
     false,
     {{{kTable, 0x10, 1}, "Onglet"}},
     {0, 0, 1, 0},
     {}},
    {"obsolete entries are ignored, their flags with them",
     "#, fuzzy\n#~ msgctxt \"0x23000099/0x00000010/0\"\n#~ msgid \"Hello\"\n#~ msgstr "
     "\"Obsolete\"\n\nmsgctxt \"0x23000001/0x00000010/0\"\nmsgid \"Hello\"\nmsgstr \"Salut\"\n",
     false,
     {{{kTable, 0x10, 0}, "Salut"}},
     {0, 0, 0, 0},
     {}},
    {"a msgid that is no longer the archive's text is skipped with a warning",
     "msgctxt \"0x23000001/0x00000010/0\"\nmsgid \"Goodbye\"\nmsgstr \"Adieu\"\n\nmsgctxt "
     "\"0x23000001/0x00000010/1\"\nmsgid \"Tab\\there\"\nmsgstr \"Onglet\"\n",
     false,
     {{{kTable, 0x10, 1}, "Onglet"}},
     {0, 0, 0, 1},
     {1}},
    {"the header entry is not a text, and its fuzzy flag is its own",
     "# Translation of the fixture.\n#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: "
     "x\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\nmsgctxt "
     "\"0x23000001/0x00000010/0\"\nmsgid \"Hello\"\nmsgstr \"Salut\"\n",
     false,
     {{{kTable, 0x10, 0}, "Salut"}},
     {0, 0, 0, 0},
     {}},
    {"strings over several lines are joined",
     "msgctxt \"0x23000001/0x00000010/2\"\nmsgid \"\"\n\"Line one\\n\"\n\"Line two\\n\"\nmsgstr "
     "\"\"\n\"Zeile eins\\n\"\n\"Zeile \"\n\"zwei\\n\"\n",
     false,
     {{{kTable, 0x10, 2}, "Zeile eins\nZeile zwei\n"}},
     {0, 0, 0, 0},
     {}},
    {"every C escape gettext reads",
     "msgctxt \"0x23000001/0x00000010/3\"\nmsgid \"Back\\\\slash \\\"quoted\\\"\"\nmsgstr "
     "\"\\a\\b\\f\\v\\t\\r\\n\\\\\\\"\\1010\\x42\\303\\251\\7\"\n",
     false,
     {{{kTable, 0x10, 3}, "\a\b\f\v\t\r\n\\\"A0B\u00E9\a"}},
     {0, 0, 0, 0},
     {}},
    {"control characters written raw, as gettext's tools write them",
     "msgctxt \"0x23000001/0x00000010/1\"\nmsgid \"Tab\\there\"\nmsgstr \"raw\x01 \x1B and\x7F\"\n",
     false,
     {{{kTable, 0x10, 1}, "raw\x01 \x1B and\x7F"}},
     {0, 0, 0, 0},
     {}},
    {"comments of every kind and previous msgids are ignored",
     "# translator\n#. extracted\n#: reference.c:12\n#| msgctxt \"0x23000001/0x00000010/0\"\n#| "
     "msgid \"Hallo\"\n#| \"continued\"\nmsgctxt \"0x23000001/0x00000010/0\"\nmsgid "
     "\"Hello\"\nmsgstr \"Sa\" \"lut\"\n# after\nmsgctxt \"0x23000001/0x00000010/1\"\nmsgid "
     "\"Tab\\there\"\nmsgstr \"Onglet\"\n",
     false,
     {{{kTable, 0x10, 0}, "Salut"}, {{kTable, 0x10, 1}, "Onglet"}},
     {0, 0, 0, 0},
     {}},
    {"a translation equal to the text changes nothing",
     "msgctxt \"0x23000001/0x00000010/0\"\nmsgid \"Hello\"\nmsgstr \"Hello\"\n",
     false,
     {},
     {1, 0, 0, 0},
     {}},
    {"a text with a lone surrogate, as exported, changes nothing",
     "msgctxt \"0x23000001/0x00000040/0\"\nmsgid \"\xEF\xBF\xBD lone\"\nmsgstr \"\xEF\xBF\xBD "
     "lone\"\n",
     false,
     {},
     {1, 0, 0, 0},
     {}},
    {"an empty text can be translated",
     "msgctxt \"0x23000001/0x00000010/4\"\nmsgid \"\"\nmsgstr \"Filled\"\n",
     false,
     {{{kTable, 0x10, 4}, "Filled"}},
     {0, 0, 0, 0},
     {}},
    {"one translation given twice is one edit",
     "msgctxt \"0x23000001/0x00000010/0\"\nmsgid \"Hello\"\nmsgstr \"Salut\"\n\nmsgctxt "
     "\"0x23000001/0x00000010/0\"\nmsgid \"Hello\"\nmsgstr \"Salut\"\n",
     false,
     {{{kTable, 0x10, 0}, "Salut"}},
     {0, 0, 0, 0},
     {}},
    {"hexadecimal in a context with 0X, or fewer digits",
     "msgctxt \"0X23000001/0x0010/0\"\nmsgid \"Hello\"\nmsgstr \"\"\n\nmsgctxt "
     "\"0x23000001/0x10/0\"\nmsgid \"Hello\"\nmsgstr \"Salut\"\n",
     false,
     {{{kTable, 0x10, 0}, "Salut"}},
     {0, 1, 0, 0},
     {}},
};

// The same file with other line ends, a byte-order mark, no final newline.
std::string shaped(std::string po, int shape) {
  // Shape 1 turns every LF into CRLF. Shape 2 also puts the byte-order mark first and drops the
  // final CRLF, which relies on `po` ending in a newline.
  if (shape == 0) return po;
  std::string out = shape == 2 ? "\xEF\xBB\xBF" : "";
  for (char c : po)
    out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // This drops the two bytes of the final CRLF, so a file of three lines ends in two CRLFs.
  if (shape == 2) out.resize(out.size() - 2);
  return out;
}

// The two GENERATEs give 16 cases × 3 shapes = 48 runs. Catch2 re-enters the test case for each
// one, so each run opens a fresh archive.
TEST_CASE("ostrel_dat_ops: what a PO import takes, skips and ignores") {
  const DatDatabase db = open_archive();
  const PoCase& row = GENERATE(from_range(kCases));
  const int shape = GENERATE(0, 1, 2);
  INFO(row.name << (shape == 0 ? "" : shape == 1 ? ", CRLF" : ", BOM, CRLF, no final newline"));
  TextImportOptions options;
  options.use_fuzzy = row.use_fuzzy;
  const TextImport import =
      succeeded(import_one(db, shaped(row.po, shape), StringsFormat::Po, options, "fr.po"));
  CHECK(edits_of(import) == as_edits(row.edits));
  const TextImportCounts& counts = import.counts;
  // The tuple order matches the comment on PoCase::counts.
  CHECK(std::tuple(counts.unchanged, counts.untranslated, counts.skipped_fuzzy,
                   counts.skipped_source_changed) == row.counts);
  std::vector<std::size_t> lines;
  // Only the source-changed case produces a warning, for variant 0 of key 0x10. The byte-order
  // mark and CRLF line ends do not shift its line.
  for (const TextImportWarning& warning : import.warnings) {
    CHECK(warning.file == "fr.po");
    CHECK(warning.message == "source changed");
    CHECK(warning.address == TextAddress{kTable, 0x10, 0});
    lines.push_back(warning.line);
  }
  CHECK(lines == row.source_changed_lines);
}

TEST_CASE("ostrel_dat_ops: a source-changed warning names the file, the line and the text") {
  const DatDatabase db = open_archive();
  const TextImport import = succeeded(import_one(
      db, "\nmsgctxt \"0x23000002/0x00000001/1\"\nmsgid \"Sturm!\"\nmsgstr \"Tempête\"\n",
      StringsFormat::Po, {}, "fr.po"));
  REQUIRE(import.warnings.size() == 1);
  // The format is file, line, address and message, separated by colons.
  CHECK(describe(import.warnings[0]) == "fr.po:2: 0x23000002/0x00000001/1: source changed");
  // The skipped text is the file's only entry, so skipped() is 1.
  CHECK(import.counts.skipped() == 1);
}

}  // namespace
}  // namespace ostrel_dat::ops
