// Files an import must refuse, each with the error that names its file and
// line; the import then fails as a whole.
#include <catch2/catch.hpp>
#include <string>
#include <vector>

#include "support/temp_file.hpp"
#include "text_import_fixture.hpp"

namespace ostrel_dat::ops {
namespace {

using namespace import_fixture;
using Kind = TextImportErrorKind;

// One input that must be refused: the format it is parsed as, its bytes, and the single error
// expected from it, with its kind and line (0 when the error belongs to no line, as for the text
// format).
struct BadInput {
  const char* name;
  StringsFormat format;
  std::string text;
  Kind kind;
  std::size_t line;
  // Matched with Catch::Contains, so a row holds just the part of the message it cares about.
  std::string message;  // a part of the error's message
};

const std::string kTsvHeader = "table_id\tlanguage\tkey\tdata_id\tvariant\ttext\tvariables\n";
const std::string kCsvHeader = "table_id,language,key,data_id,variant,text,variables\r\n";
const std::string kHello = "msgctxt \"0x23000001/0x00000010/0\"\nmsgid \"Hello\"\n";

std::string po_message(std::string_view context, std::string_view str) {
  return "msgctxt \"" + std::string(context) + "\"\nmsgid \"Hello\"\nmsgstr \"" + std::string(str) +
         "\"\n";
}

const std::vector<BadInput> kBadInputs = {
    // PO: the file itself
    {"a context of two parts", StringsFormat::Po, po_message("0x23000001/0x10", "x"),
     Kind::BadAddress, 1, "malformed msgctxt \"0x23000001/0x10\": expected \"0xTABLE/0xKEY/N\""},
    {"a context that is not hexadecimal", StringsFormat::Po, po_message("0x2300000G/0x10/0", "x"),
     Kind::BadAddress, 1, "malformed msgctxt"},
    {"a context with a signed variant", StringsFormat::Po, po_message("0x23000001/0x10/-1", "x"),
     Kind::BadAddress, 1, "malformed msgctxt"},
    {"a context beyond 32 bits", StringsFormat::Po, po_message("0x123000001/0x10/0", "x"),
     Kind::BadAddress, 1, "malformed msgctxt"},
    {"a message without a context", StringsFormat::Po, "\nmsgid \"Hello\"\nmsgstr \"x\"\n",
     Kind::BadAddress, 2, "expected msgctxt \"0xTABLE/0xKEY/N\""},
    {"msgid_plural", StringsFormat::Po, kHello + "msgid_plural \"Hellos\"\nmsgstr[0] \"x\"\n",
     Kind::PluralForms, 3, "plural forms (msgid_plural)"},
    {"msgstr[0]", StringsFormat::Po, kHello + "msgstr[0] \"x\"\n", Kind::PluralForms, 3,
     "plural forms (msgstr)"},
    {"an unknown keyword", StringsFormat::Po, kHello + "msgtxt \"x\"\n", Kind::Malformed, 3,
     "expected msgctxt, msgid, msgstr"},
    {"a missing closing quote", StringsFormat::Po, kHello + "msgstr \"x\n", Kind::Malformed, 3,
     "expected a closing double quote"},
    {"text after a string", StringsFormat::Po, kHello + "msgstr \"x\" y\n", Kind::Malformed, 3,
     "expected nothing but strings"},
    {"an unknown escape", StringsFormat::Po, kHello + "msgstr \"\\q\"\n", Kind::Malformed, 3,
     "unknown escape \\q"},
    {"an octal escape beyond a byte", StringsFormat::Po, kHello + "msgstr \"\\400\"\n",
     Kind::Malformed, 3, "beyond one byte"},
    {"a msgid without msgstr at the end", StringsFormat::Po, "\n\n" + kHello, Kind::Malformed, 3,
     "expected msgstr after msgid"},
    {"msgctxt twice", StringsFormat::Po, "msgctxt \"a\"\nmsgctxt \"b\"\n", Kind::Malformed, 2,
     "expected msgid after msgctxt"},
    {"msgstr before msgid", StringsFormat::Po, "msgstr \"x\"\n", Kind::Malformed, 1,
     "expected msgid before msgstr"},
    {"a string outside a message", StringsFormat::Po, "# c\n\"stray\"\n", Kind::Malformed, 2,
     "a string outside a message"},
    {"escapes that make invalid UTF-8", StringsFormat::Po, "\n" + kHello + "msgstr \"\\377\"\n",
     Kind::InvalidUtf8, 2, "invalid UTF-8"},
    {"invalid UTF-8 in the file", StringsFormat::Po, kHello + "msgstr \"\xC3\x28\"\n",
     Kind::InvalidUtf8, 3, "invalid UTF-8 (byte 0xC3 at offset 56)"},
    {"an overlong UTF-8 form", StringsFormat::Tsv, kTsvHeader + "\xC0\xAF\n", Kind::InvalidUtf8, 2,
     "invalid UTF-8"},
    {"a UTF-16 surrogate in UTF-8", StringsFormat::Jsonl, "\n\n\"\xED\xA0\x80\"\n",
     Kind::InvalidUtf8, 3, "invalid UTF-8"},

    // Against the archive
    {"an unknown table", StringsFormat::Po, po_message("0x23000099/0x00000010/0", "x"),
     Kind::UnknownTable, 1, "0x23000099: no such file in the archive"},
    {"a file that is not a string table", StringsFormat::Po,
     po_message("0x06000001/0x00000010/0", "x"), Kind::NotStringTable, 1,
     "0x06000001 is not a string table but a Texture"},
    {"a string table that cannot be read", StringsFormat::Po,
     po_message("0x23000003/0x00000010/0", "x"), Kind::UnreadableTable, 1,
     "0x23000003: not a readable string table: "},
    {"an unknown key", StringsFormat::Po, po_message("0x23000001/0x00000099/0", "x"),
     Kind::UnknownKey, 1, "0x23000001 has no key 0x00000099"},
    {"an unknown variant", StringsFormat::Po, po_message("0x23000001/0x00000010/5", "x"),
     Kind::UnknownVariant, 1, "0x23000001/0x00000010 has 5 texts, no variant 5"},
    {"a variant of a key without texts", StringsFormat::Tsv,
     kTsvHeader + "0x23000001\t1\t0x00000030\t0x00000000\t0\tx\t\n", Kind::UnknownVariant, 2,
     "has 0 texts, no variant 0"},
    {"two texts for one variant", StringsFormat::Po,
     po_message("0x23000001/0x00000010/0", "Salut") + "\n" +
         po_message("0x23000001/0x00000010/0", "Bonjour"),
     Kind::Conflict, 5, "a different text for 0x23000001/0x00000010/0 than at in:1"},

    // TSV
    {"an empty TSV file", StringsFormat::Tsv, "", Kind::Malformed, 1, "expected a header row"},
    {"a header without the text column", StringsFormat::Tsv, "table_id\tkey\tvariant\n",
     Kind::Malformed, 1, "naming the columns table_id, key, variant and text"},
    {"a row of too few cells", StringsFormat::Tsv, kTsvHeader + "0x23000001\t1\t0x00000010\n",
     Kind::Malformed, 2, "expected 7 cells, as in the header, found 3"},
    {"an unknown TSV escape", StringsFormat::Tsv,
     kTsvHeader + "\n0x23000001\t1\t0x00000010\t0x00000000\t0\ta\\qb\t\n", Kind::Malformed, 3,
     "unknown escape"},
    {"a cut \\x escape", StringsFormat::Tsv,
     kTsvHeader + "0x23000001\t1\t0x00000010\t0x00000000\t0\ta\\x4\t\n", Kind::Malformed, 2,
     "unknown escape"},
    {"a table_id without 0x", StringsFormat::Tsv,
     kTsvHeader + "23000001\t1\t0x00000010\t0x00000000\t0\tx\t\n", Kind::BadAddress, 2,
     "malformed table_id \"23000001\": expected 0x and up to eight hexadecimal digits"},
    {"a text without a variant", StringsFormat::Tsv,
     kTsvHeader + "0x23000001\t1\t0x00000010\t0x00000000\t\tx\t\n", Kind::BadAddress, 2,
     "malformed variant \"\""},

    // CSV
    {"an unclosed quote", StringsFormat::Csv,
     kCsvHeader + "0x23000001,1,0x00000010,0x00000000,0,\"open\r\nstill open", Kind::Malformed, 2,
     "expected a closing double quote for the cell opened here"},
    {"a quote inside an unquoted cell", StringsFormat::Csv,
     kCsvHeader + "0x23000001,1,0x00000010,0x00000000,0,say \"hi\",\r\n", Kind::Malformed, 2,
     "a double quote inside a cell that does not start with one"},
    {"text after a closing quote", StringsFormat::Csv,
     kCsvHeader + "0x23000001,1,0x00000010,0x00000000,0,\"hi\"there,\r\n", Kind::Malformed, 2,
     "expected a comma or the end of the row"},
    {"a carriage return outside quotes", StringsFormat::Csv,
     kCsvHeader + "0x23000001,1,0x00000010,0x00000000,0,a\rb,\r\n", Kind::Malformed, 2,
     "a carriage return outside double quotes"},
    {"a row after one with line breaks in a cell", StringsFormat::Csv,
     kCsvHeader + "0x23000001,1,0x00000010,0x00000000,2,\"Line one\nLine two\r\n\",\r\n" +
         "0x2300000X,1,0x00000010,0x00000000,0,x,\r\n",
     Kind::BadAddress, 5, "malformed table_id \"0x2300000X\""},

    // JSON
    {"a JSON syntax error", StringsFormat::Json, "[\n  {\"id\": 587202561,\n   oops}\n]\n",
     Kind::Malformed, 3, "malformed JSON: syntax error"},
    {"a JSON document that is not an array", StringsFormat::Json, "{}", Kind::Malformed, 1,
     "expected an array of tables"},
    {"a number among the texts", StringsFormat::Json,
     "[{\"id\": 587202561, \"entries\": [{\"key\": 16, \"strings\": [\"a\",\n 5]}]}]",
     Kind::Malformed, 2, "expected a string in \"strings\", found a number"},
    {"an entry without its key", StringsFormat::Json,
     "[{\"id\": 587202561,\n \"entries\": [\n  {\"strings\": [\"a\"]}]}]", Kind::BadAddress, 3,
     "expected a member \"key\" or \"key_hex\""},
    {"a key and a key_hex that disagree", StringsFormat::Json,
     "[{\"id\": 587202561, \"entries\": [{\"key\": 16, \"key_hex\": \"0x00000011\", \"strings\": "
     "[]}]}]",
     Kind::BadAddress, 1, "\"key\" and \"key_hex\" disagree"},
    {"a key beyond 32 bits", StringsFormat::Json,
     "[{\"id\": 587202561, \"entries\": [{\"key\": 4294967296, \"strings\": []}]}]",
     Kind::BadAddress, 1, "\"key\" beyond 4294967295"},
    {"an id given as text", StringsFormat::Json, "[{\"id\": \"0x23000001\", \"entries\": []}]",
     Kind::BadAddress, 1, "expected a number for \"id\", found a string"},
    {"a table without entries", StringsFormat::Json, "[\n{\"id\": 587202561}]", Kind::Malformed, 2,
     "expected a member \"entries\" in the table"},
    {"strings given twice", StringsFormat::Json,
     "[{\"id\": 587202561, \"entries\": [{\"key\": 16, \"strings\": [], \"strings\": []}]}]",
     Kind::Malformed, 1, "\"strings\" given twice"},
    {"a lone surrogate escape", StringsFormat::Json,
     "[{\"id\": 587202561, \"entries\": [{\"key\": 16, \"strings\": [\"\\ud800\"]}]}]",
     Kind::Malformed, 1, "malformed JSON"},

    // JSON Lines
    {"a line that is not an object", StringsFormat::Jsonl,
     "{\"table\": 587202561, \"key\": 16, \"strings\": []}\n[]\n", Kind::Malformed, 2,
     "expected an object for an entry"},
    {"a line without its table", StringsFormat::Jsonl,
     "\r\n{\"key\": 16, \"strings\": [\"x\"]}\r\n", Kind::BadAddress, 2,
     "expected a member \"table\" or \"table_hex\""},
    {"an entry over several lines", StringsFormat::Jsonl,
     "{\"table\": 587202561,\n\"key\": 16, \"strings\": []}\n", Kind::Malformed, 1,
     "malformed JSON"},

    {"the text format", StringsFormat::Text, "0x23000001  language 1  0 entries\n",
     Kind::Unreadable, 0, "the text format cannot be read back"},
};

// Each row is imported alone, as a file named "in" with default options, and must fail with
// exactly one error that is also the only one counted.
TEST_CASE("ostrel_dat_ops: each bad input fails the import with its file, line and reason") {
  const DatDatabase db = open_archive();
  // Catch runs the case once per row, so the archive is opened again for each row before it is
  // imported.
  const BadInput& row = GENERATE(from_range(kBadInputs));
  INFO(row.name);
  // "in" is the name every error must carry, and the one the Conflict row cites as in:1.
  const auto import = import_one(db, row.text, row.format, {}, "in");
  REQUIRE_FALSE(import.has_value());
  const TextImportFailure& failure = import.error();
  // The whole failure is described in the message, so a failing check shows every error, not just
  // the first.
  INFO(describe(failure));
  REQUIRE(failure.errors.size() == 1);
  CHECK(failure.total == 1);
  const TextImportError& error = failure.errors[0];
  CHECK(error.kind == row.kind);
  CHECK(error.file == "in");
  CHECK(error.line == row.line);
  CHECK_THAT(error.message, Catch::Contains(row.message));
}

TEST_CASE("ostrel_dat_ops: two files that give one variant different texts fail the import") {
  const DatDatabase db = open_archive();
  const std::string first = po_message("0x23000001/0x00000010/0", "Salut");
  const std::string same = kTsvHeader + "0x23000001\t1\t0x00000010\t0x00000000\t0\tSalut\t\n";
  const std::string other = kTsvHeader + "0x23000001\t1\t0x00000010\t0x00000000\t0\tBonjour\t\n";
  // Wraps a string's bytes as a named source; the strings it is given are locals that live to the
  // end of the test, past both imports.
  auto source = [](std::string_view name, const std::string& text, StringsFormat format) {
    return TextSource{
        name, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, format};
  };
  const std::vector<TextSource> agreeing = {source("fr.po", first, StringsFormat::Po),
                                            source("fr.tsv", same, StringsFormat::Tsv)};
  // The same text for the same variant from two files in different formats is no conflict; it
  // makes a single edit.
  const TextImport import = succeeded(import_texts(db, agreeing, {}));
  CHECK(edits_of(import) == as_edits({{{kTable, 0x10, 0}, "Salut"}}));
  CHECK(import.counts.edits == 1);

  // Here the TSV gives the variant another text than the PO file did.
  const std::vector<TextSource> clashing = {source("fr.po", first, StringsFormat::Po),
                                            source("fr.tsv", other, StringsFormat::Tsv)};
  const auto failed = import_texts(db, clashing, {});
  REQUIRE_FALSE(failed.has_value());
  REQUIRE(failed.error().errors.size() == 1);
  CHECK(describe(failed.error().errors[0]) ==
        "fr.tsv:2: a different text for 0x23000001/0x00000010/0 than at fr.po:1");
}

TEST_CASE("ostrel_dat_ops: an import reports the errors of every file, in file order") {
  const DatDatabase db = open_archive();
  const std::string unknown_table = po_message("0x23000099/0x00000010/0", "x");
  const std::string malformed = "msgid_plural \"x\"\n";
  auto source = [](std::string_view name, const std::string& text) {
    return TextSource{
        name, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, StringsFormat::Po};
  };
  // a.po parses but names a table the archive lacks, while b.po and c.po do not parse. Only the
  // two parse errors come back, in file order, so no text is looked up in the archive once any
  // file is malformed.
  SECTION("a malformed file: the archive is not consulted") {
    const std::vector<TextSource> sources = {source("a.po", unknown_table),
                                             source("b.po", malformed), source("c.po", malformed)};
    const auto import = import_texts(db, sources, {});
    REQUIRE_FALSE(import.has_value());
    REQUIRE(import.error().errors.size() == 2);
    CHECK(import.error().errors[0].file == "b.po");
    CHECK(import.error().errors[1].file == "c.po");
  }
  SECTION("every text the archive refuses, up to a bound") {
    // Keys 0x100 to 0x195 are absent from the table: 150 UnknownKey errors, which with a.po's
    // unknown table make a total of 151.
    std::string many;
    for (int key = 0x100; key < 0x100 + 150; ++key) {
      char context[32];
      // The context is 23 characters plus the terminating null, well within the buffer; %08X gives
      // the eight hexadecimal digits the import expects.
      std::snprintf(context, sizeof context, "0x23000001/0x%08X/0", key);
      many += po_message(context, "x");
    }
    const std::vector<TextSource> sources = {source("a.po", unknown_table), source("b.po", many)};
    const auto import = import_texts(db, sources, {});
    REQUIRE_FALSE(import.has_value());
    const TextImportFailure& failure = import.error();
    // The total counts every error, even though only the first kMaxErrors of them are kept.
    CHECK(failure.total == 151);
    REQUIRE(failure.errors.size() == TextImportFailure::kMaxErrors);
    // a.po comes first in file order, so its table error leads the list, ahead of b.po's key
    // errors.
    CHECK(failure.errors[0].kind == Kind::UnknownTable);
    CHECK(failure.errors[0].file == "a.po");
    CHECK(failure.errors[1].line == 1);
    CHECK(failure.errors[2].line == 4);
    CHECK(failure.errors[2].address == TextAddress{kTable, 0x101, 0});
  }
}

TEST_CASE("ostrel_dat_ops: files are imported by the format their extension names") {
  const DatDatabase db = open_archive();
  const std::string po = po_message("0x23000001/0x00000010/0", "Salut");
  // The upper-case .PO still picks the PO format, so the extension is matched without regard to
  // case.
  const fixture::TempFile file({reinterpret_cast<const std::uint8_t*>(po.data()), po.size()},
                               "fr.PO");
  const std::filesystem::path tsv_named = file.dir() / "fr.tsv";
  // A copy of the PO text under a .tsv name, read below with the format given explicitly.
  std::filesystem::copy_file(file.path(), tsv_named);

  const std::vector<std::filesystem::path> by_extension = {file.path()};
  CHECK(edits_of(succeeded(import_text_files(db, by_extension, std::nullopt, {}))) ==
        as_edits({{{kTable, 0x10, 0}, "Salut"}}));
  const std::vector<std::filesystem::path> named = {tsv_named};
  // A given format wins over the extension: the PO text in fr.tsv imports as PO and makes its one
  // edit.
  CHECK(succeeded(import_text_files(db, named, StringsFormat::Po, {})).counts.edits == 1);

  // A directory named like a PO file, so that its failure is in the reading and not in telling its
  // format.
  const std::filesystem::path directory = file.dir() / "dir.po";
  std::filesystem::create_directory(directory);
  // An unknown extension, a file that does not exist and a directory: each one is reported, not
  // just the first.
  const std::vector<std::filesystem::path> unreadable = {file.dir() / "fr.txt",
                                                         file.dir() / "missing.po", directory};
  const auto import = import_text_files(db, unreadable, std::nullopt, {});
  REQUIRE_FALSE(import.has_value());
  const auto& errors = import.error().errors;
  REQUIRE(errors.size() == 3);
  for (const TextImportError& error : errors) {
    CHECK(error.kind == Kind::Unreadable);
    CHECK(error.line == 0);
  }
  CHECK_THAT(errors[0].message, Catch::Contains("cannot tell the format from the extension"));
  CHECK(errors[1].message == "cannot read: No such file or directory");
  CHECK(describe(errors[2]) == directory.string() + ": cannot read: Is a directory");
}

}  // namespace
}  // namespace ostrel_dat::ops
