// strings --format exports, read back by what their users read them with:
// CSV by Python's csv module, the PO template by gettext's msgfmt (and, for
// its texts, through msgen into a compiled catalogue that Python's gettext
// loads), JSON and JSON Lines by a JSON parser, TSV by undoing its escapes.
// Every reader must get back exactly the texts in the archive, in ascending
// order of table, key and variant.
#include <catch2/catch.hpp>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.hpp"
#include "tool_archives.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {
namespace {

using fixture::utf16_from_utf8;

// One text of the archive as an export shows it. `context` is
// "0xTABLE/0xKEY/N", the PO msgctxt; `variables` is space-separated hex.
struct Variant {
  std::string context;
  std::string text;
  std::string variables;
  friend bool operator==(const Variant&, const Variant&) = default;
};

std::ostream& operator<<(std::ostream& out, const Variant& v) {
  return out << v.context << " " << nlohmann::json(v.text).dump() << " [" << v.variables << "]";
}

// A text as a table stores it (UTF-16, which may be ill-formed) and as every
// export must give it back.
struct AwkwardText {
  std::u16string stored;
  std::string text;
};

AwkwardText same(const std::string& text) {
  return {utf16_from_utf8(text), text};
}

// Every C0 control but U+0000 and U+0004, which have rows of their own.
std::string every_control() {
  std::string out = "C0";
  for (char c = 1; c < 0x20; ++c) {
    if (c != 4) out += c;
  }
  return out + " DEL\x7F";
}

// Texts that each format has to escape or quote in its own way, and texts
// that look like escapes already. PO cannot carry two of them (see
// kPoUnfit).
const std::vector<AwkwardText> kAwkwardTexts = {
    same("a, b"),
    same("say \"hi\""),
    same("cr\rlf\ncrlf\r\n"),
    same("\ttab\\back"),
    same(""),
    same(" edge spaces "),
    same("ctl\x01"
         "7 and \x7F"),  // an escaped control followed by a digit
    same("Gr\u00FC\u00DFe \U0001F409 \u2713"),
    same("\nleading"),
    same("trailing\n"),
    same(every_control()),
    same("looks escaped: \\x41 \\t \\n \\\\ \\000"),
    same("separators \u2028 and \u2029, NEL \u0085, CSI \u009B, BOM \uFEFF"),
    same("family \U0001F468\u200D\U0001F469\u200D\U0001F467 flag \U0001F1EB\U0001F1F7"),
    {u"lone \xD800 high, lone \xDC00 low, \xDC00\xD800 reversed",
     "lone \uFFFD high, lone \uFFFD low, \uFFFD\uFFFD reversed"},
    same(std::string("nul \0 inside", 13)),
    same(std::string("\0", 1)),
    same("eot \x04 inside"),
    same("lone\rcr"),  // a CR without LF ends a CSV record all the same
    // Escapes at the last byte of an 8-byte word and at the first of one
    // (exports skip plain text a word at a time).
    same("abcdefg\"ijklmnop\\qrstuvwxyz01234\t678\x7F"
         "9abcdef\u00E9"),
};

// The texts PO leaves out: msgfmt would cut a message at U+0000 and refuses
// U+0004 anywhere.
bool po_unfit(const std::string& text) {
  return text.find('\0') != std::string::npos || text.find('\x04') != std::string::npos;
}

// Two tables; their entries are stored out of key order, and one entry has
// no texts at all (it has nothing to translate, so PO leaves it out).
fixture::ArchiveSpec export_spec() {
  std::vector<std::u16string> awkward;
  for (const AwkwardText& text : kAwkwardTexts)
    awkward.push_back(text.stored);
  const fixture::StringTableSpec second{0x23000007,
                                        1,
                                        0,
                                        {{0x30, 0, {u"plain"}, {}, 0},
                                         {0x20, 0, awkward, {0x10, 0x2300000A}, 1},
                                         {0x10, 0, {}, {7}, 0}}};
  const fixture::StringTableSpec first{0x23000003, 1, 0, {{0x05, 0, {u"x"}, {}, 0}}};
  fixture::ArchiveSpec spec;
  spec.files = {{0x23000007, fixture::encode_string_table(second), true, 0, 0, 0},
                {0x23000003, fixture::encode_string_table(first), false, 0, 0, 0}};
  return spec;
}

std::vector<Variant> expected_variants(bool with_textless_entries) {
  std::vector<Variant> out{{"0x23000003/0x00000005/0", "x", ""}};
  if (with_textless_entries) out.push_back({"0x23000007/0x00000010/", "", "0x00000007"});
  for (std::size_t i = 0; i < kAwkwardTexts.size(); ++i) {
    out.push_back(
        {"0x23000007/0x00000020/" + std::to_string(i), kAwkwardTexts[i].text,
         "0x00000010 0x2300000A"});
  }
  out.push_back({"0x23000007/0x00000030/0", "plain", ""});
  return out;
}

std::string hex_id(std::uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", id);
  return buf;
}

std::string joined_hex(const nlohmann::json& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += ' ';
    out += hex_id(id.get<std::uint32_t>());
  }
  return out;
}

class ExportRun {
 public:
  ExportRun() : archive_(fixture::build_archive(export_spec()).bytes) {}

  // The export's text, after checking that the tool succeeded.
  std::string output(const std::string& format) const {
    const ToolRun exported = run(format);
    INFO(exported.err);
    REQUIRE(exported.status == 0);
    CHECK(exported.err.empty());
    return exported.out;
  }

  ToolRun run(const std::string& format) const {
    return run_tool({"strings", archive_.path().string(), "--format", format});
  }

  // Writes `text` next to the archive and returns its path.
  std::string save(const std::string& name, const std::string& text) const {
    const auto path = archive_.dir() / name;
    fixture::write_file(path, bytes_of(text));
    return path.string();
  }

  std::string path(const std::string& name) const { return (archive_.dir() / name).string(); }

 private:
  fixture::TempFile archive_;
};

// Runs a checking program and returns its standard output.
std::string checked_output(const std::vector<std::string>& argv) {
  const ToolRun run = run_program(argv);
  INFO(argv[0] << ": " << run.err);
  REQUIRE(run.status == 0);
  return run.out;
}

std::vector<Variant> from_rows(const nlohmann::json& rows) {
  std::vector<Variant> out;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& r = rows[i];
    out.push_back(
        {r[0].get<std::string>() + "/" + r[2].get<std::string>() + "/" + r[4].get<std::string>(),
         r[5], r[6]});
  }
  return out;
}

std::vector<Variant> read_csv(const ExportRun& run) {
  const std::string csv = run.output("csv");
  // RFC 4180 ends every record with CR LF.
  CHECK(csv.starts_with("table_id,language,key,data_id,variant,text,variables\r\n"));
  CHECK(csv.ends_with("\r\n"));
  const auto rows = nlohmann::json::parse(
      checked_output({OSTREL_DAT_SYSTEM_PYTHON, "-c",
                      "import csv, json, sys\n"
                      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                      "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n",
                      run.save("out.csv", csv)}));
  for (const auto& row : rows)
    REQUIRE(row.size() == 7);
  return from_rows(rows);
}

// Undoes exactly the escapes --help lists for TSV, and fails on any other.
std::string tsv_unescape(const std::string& cell) {
  std::string out;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] != '\\') {
      out += cell[i];
      continue;
    }
    REQUIRE(i + 1 < cell.size());
    const char c = cell[++i];
    if (c == 'x') {
      REQUIRE(i + 2 < cell.size());
      const std::string digits = cell.substr(i + 1, 2);
      REQUIRE(digits.find_first_not_of("0123456789ABCDEF") == std::string::npos);
      out += static_cast<char>(std::stoi(digits, nullptr, 16));
      i += 2;
      continue;
    }
    const std::string named = "\\tnr";
    const std::size_t which = named.find(c);
    REQUIRE(which != std::string::npos);
    out += "\\\t\n\r"[which];
  }
  return out;
}

std::vector<Variant> read_tsv(const ExportRun& run) {
  std::istringstream lines(run.output("tsv"));
  auto rows = nlohmann::json::array();
  for (std::string line; std::getline(lines, line);) {
    auto row = nlohmann::json::array();
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos;
         tab = line.find('\t', start)) {
      row.push_back(tsv_unescape(line.substr(start, tab - start)));
      start = tab + 1;
    }
    row.push_back(tsv_unescape(line.substr(start)));
    REQUIRE(row.size() == 7);
    rows.push_back(row);
  }
  return from_rows(rows);
}

std::vector<Variant> variants_of_entry(const std::string& table_hex, const nlohmann::json& entry) {
  const std::string prefix = table_hex + "/" + entry["key_hex"].get<std::string>() + "/";
  const std::string variables = joined_hex(entry["variables"]);
  std::vector<Variant> out;
  if (entry["strings"].empty()) out.push_back({prefix, "", variables});
  for (std::size_t i = 0; i < entry["strings"].size(); ++i)
    out.push_back({prefix + std::to_string(i), entry["strings"][i], variables});
  return out;
}

// The JSON exports are written directly, not through the JSON library: each
// document must be byte for byte what the library prints for it (indented by
// two, or compact), as the viewer's copy of the same objects is.
void check_library_layout(const std::string& document, int indent) {
  const auto parsed = nlohmann::ordered_json::parse(document);
  CHECK(document == parsed.dump(indent) + (indent > 0 ? "\n" : ""));
}

std::vector<Variant> read_json(const ExportRun& run) {
  std::vector<Variant> out;
  const std::string document = run.output("json");
  check_library_layout(document, 2);
  for (const auto& table : nlohmann::json::parse(document)) {
    for (const auto& entry : table["entries"]) {
      auto more = variants_of_entry(table["id_hex"], entry);
      out.insert(out.end(), more.begin(), more.end());
    }
  }
  return out;
}

std::vector<Variant> read_jsonl(const ExportRun& run) {
  std::istringstream lines(run.output("jsonl"));
  std::vector<Variant> out;
  for (std::string line; std::getline(lines, line);) {
    const auto entry = nlohmann::json::parse(line);  // throws unless each line is a document
    check_library_layout(line, -1);
    auto more = variants_of_entry(entry["table_hex"], entry);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// msgfmt --check must accept the template as it is. Its texts come back
// through msgen (which copies each msgid into its msgstr, as a translation
// into the same language would) and a compiled catalogue, whose keys are
// "context\x04msgid". A catalogue keeps no empty messages and no comments,
// so this reader sees neither empty texts nor variables.
std::vector<Variant> read_po(const ExportRun& run) {
  const ToolRun exported = run.run("po");
  // Each text PO cannot carry is left out, which the status and one warning
  // tell.
  CHECK(exported.status == 1);
  CHECK(exported.err ==
        "ostrel-dat: 3 texts left out of the PO template: a PO file cannot carry U+0000 or "
        "U+0004 (a comment stands in place of each)\n");
  const std::string pot = run.save("out.pot", exported.out);
  checked_output({OSTREL_DAT_MSGFMT, "--check", "-o", "/dev/null", pot});
  checked_output({OSTREL_DAT_MSGEN, pot, "-o", run.path("en.po")});
  checked_output({OSTREL_DAT_MSGFMT, "--check", run.path("en.po"), "-o", run.path("en.mo")});
  const auto pairs = nlohmann::json::parse(checked_output(
      {OSTREL_DAT_SYSTEM_PYTHON, "-c",
       "import gettext, json, sys\n"
       "with open(sys.argv[1], 'rb') as f:\n"
       "    catalog = gettext.GNUTranslations(f)._catalog\n"
       "def order(p):\n"
       "    address, variant = p[0].rsplit('/', 1)\n"
       "    return address, int(variant)\n"
       "pairs = [k.split('\\x04') + [v] for k, v in catalog.items() if k]\n"
       "json.dump(sorted(pairs, key=order), sys.stdout)\n",
       run.path("en.mo")}));
  std::vector<Variant> out;
  for (const auto& p : pairs) {
    CHECK(p[1] == p[2]);
    out.push_back({p[0], p[1], ""});
  }
  return out;
}

}  // namespace

TEST_CASE("ostrel-dat tool: every strings export reads back to the archive's texts in order") {
  const ExportRun run;
  const auto with_all = expected_variants(true);
  std::vector<Variant> po_expected;
  for (const Variant& v : expected_variants(false)) {
    if (!v.text.empty() && !po_unfit(v.text)) po_expected.push_back({v.context, v.text, ""});
  }

  SECTION("csv") {
    CHECK(read_csv(run) == with_all);
  }
  SECTION("tsv") {
    CHECK(read_tsv(run) == with_all);
  }
  SECTION("json") {
    CHECK(read_json(run) == with_all);
  }
  SECTION("jsonl") {
    CHECK(read_jsonl(run) == with_all);
  }
  SECTION("po") {
    CHECK(read_po(run) == po_expected);
    // What the catalogue drops: the empty text keeps its message, the
    // variables ride along in an extracted comment, and a comment stands
    // where a text was left out.
    const std::string pot = run.run("po").out;
    CHECK_THAT(pot, Catch::Contains("\n# 0x23000007/0x00000020/15 left out: its text holds U+0000, "
                                    "which a PO file cannot carry\n\n"));
    CHECK_THAT(pot, Catch::Contains("\n# 0x23000007/0x00000020/17 left out: its text holds U+0004, "
                                    "which a PO file cannot carry\n\n"));
    CHECK_THAT(pot, Catch::Contains("#. variables 0x00000010 0x2300000A\n"
                                    "msgctxt \"0x23000007/0x00000020/4\"\n"
                                    "msgid \"\"\n"
                                    "msgstr \"\"\n"));
    CHECK_THAT(pot, Catch::Contains("msgctxt \"0x23000007/0x00000020/2\"\n"
                                    "msgid \"\"\n"
                                    "\"cr\\rlf\\n\"\n"
                                    "\"crlf\\r\\n\"\n"));
  }
}

}  // namespace ostrel_dat::tool_test
