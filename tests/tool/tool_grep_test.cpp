// ostrel-dat grep: RE2 patterns over the texts of string tables (or the
// bytes of other files), its options, output forms and exit statuses.
#include <stdlib.h>

#include <catch2/catch.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixture.hpp"
#include "tool_archives.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {
namespace {

using fixture::utf16_from_utf8;

// A key's texts are numbered by their position, so ÉTÉ chaud is variant 1 of key 0x10.
fixture::ArchiveSpec grep_spec() {
  auto texts = [](std::vector<std::string> utf8) {
    std::vector<std::u16string> out;
    for (const std::string& t : utf8)
      out.push_back(utf16_from_utf8(t));
    return out;
  };
  // Five keys, 0x10 to 0x14, each built to test one option. Key 0x13 holds a newline and an ESC
  // sequence, to test escaping.
  const fixture::StringTableSpec table{
      0x23000001,
      1,
      0,
      {{0x10, 0, texts({"Gr\u00FC\u00DFe aus Z\u00FCrich", "\u00C9T\u00C9 chaud"}), {}, 0},
       {0x11, 0, texts({"price: 3.50 (approx.)"}), {}, 0},
       {0x12, 0, texts({"ring", "bring rings", "ring-bearer"}), {}, 0},
       {0x13, 0, texts({"line1\nline2 \x1B[2J"}), {}, 0},
       {0x14, 0, texts({"ding ding"}), {}, 0}}};
  fixture::ArchiveSpec spec;
  // The texture's bytes put "texel" at offset 7, after the seven bytes of "hidden ". That is the
  // "@7" the Texture row expects. keys_table supplies the "Left Alt" and "Left Ctrl" texts.
  spec.files = {{0x06000001, bytes_of("hidden texel bytes"), true, 0, 0, 0},
                {0x23000001, fixture::encode_string_table(table), false, 0, 0, 0},
                {0x2300000A, fixture::encode_string_table(keys_table(0x2300000A)), true, 0, 0, 0}};
  return spec;
}

}  // namespace

// Two files with the same bytes, so that output from several archives can be told apart only by
// its path prefix.
TEST_CASE("ostrel-dat tool: grep prints each matching text as 0xTABLE/0xKEY/N:text") {
  const auto bytes = fixture::build_archive(grep_spec()).bytes;
  const fixture::TempFile archive(bytes, "a.dat");
  const fixture::TempFile copy(bytes, "b.dat");

  // Status 0 means at least one match and 1 means none. -c counts matching texts, not matches:
  // "bring rings" contains "ring" twice but counts once, giving 3. Prefixes appear only when more
  // than one archive is named. -w with GRÜß fails because the text continues with "e".
  auto [args, status, expected] = GENERATE(table<std::vector<std::string>, int, std::string>({
      // A regular expression, over UTF-8.
      {{"grep", "Z.rich", "@"}, 0, "0x23000001/0x00000010/0:Gr\u00FC\u00DFe aus Z\u00FCrich\n"},
      // -i folds letters beyond ASCII.
      {{"grep", "-i", "\u00E9t\u00E9", "@"}, 0, "0x23000001/0x00000010/1:\u00C9T\u00C9 chaud\n"},
      {{"grep", "-i", "Z\u00DCRICH", "@"},
       0,
       "0x23000001/0x00000010/0:Gr\u00FC\u00DFe aus Z\u00FCrich\n"},
      {{"grep", "\u00E9t\u00E9", "@"}, 1, ""},
      // -F takes regex characters literally; as a regex the same text has a
      // group and does not match.
      {{"grep", "-F", "3.50 (approx.)", "@"}, 0, "0x23000001/0x00000011/0:price: 3.50 (approx.)\n"},
      {{"grep", "3.50 (approx.)", "@"}, 1, ""},
      // -w: "ring" alone and before a hyphen, not inside "bring" or "rings".
      {{"grep", "-w", "ring", "@"},
       0,
       "0x23000001/0x00000012/0:ring\n0x23000001/0x00000012/2:ring-bearer\n"},
      {{"grep", "-w", "-i", "GR\u00DC\u00DF", "@"}, 1, ""},
      // Letters beyond ASCII are letters: "rich" is inside "Z\u00FCrich".
      {{"grep", "-w", "rich", "@"}, 1, ""},
      // Two words that share the one space between them are both found.
      {{"grep", "-w", "--color=always", "ding", "@"},
       0,
       "0x23000001/0x00000014/0\x1b[36m:\x1b[m\x1b[01;31mding\x1b[m \x1b[01;31mding\x1b[m\n"},
      {{"grep", "-c", "ring", "@"}, 0, "3\n"},
      {{"grep", "-c", "nothing here", "@", "@2"}, 1, "@:0\n@2:0\n"},
      {{"grep", "Left", "@", "@2"},
       0,
       "@:0x2300000A/0x014152D5/0:Left Alt\n@:0x2300000A/0x04CD833C/0:Left Ctrl\n"
       "@2:0x2300000A/0x014152D5/0:Left Alt\n@2:0x2300000A/0x04CD833C/0:Left Ctrl\n"},
      // Control characters are escaped, so one text stays one line.
      {{"grep", "line2", "@"}, 0, "0x23000001/0x00000013/0:line1\\nline2 \\x1B[2J\n"},
      // Other types are searched in their expanded bytes.
      {{"grep", "--type", "Texture", "tex.l", "@"}, 0, "0x06000001@7:texel\n"},
      {{"grep", "--type", "Texture", "Left", "@"}, 1, ""},
      {{"grep", "no such text", "@"}, 1, ""},
  }));
  const std::string path = archive.path().string();
  const std::string copy_path = copy.path().string();
  CAPTURE(args);
  // "@" is the archive, "@2" a second copy of it.
  const ToolRun run = run_tool(substitute(args, {{"@", path}, {"@2", copy_path}}));
  std::string want = expected;
  // Only the marker before the colon is replaced, so "@2:" and "@:" become "<path>:" prefixes.
  // Every pass searches again from the start.
  for (std::size_t at = want.find("@2:"); at != std::string::npos; at = want.find("@2:"))
    want.replace(at, 2, copy_path);
  for (std::size_t at = want.find("@:"); at != std::string::npos; at = want.find("@:"))
    want.replace(at, 1, path);
  // An empty stderr proves that no row, including the non-matching ones, warns.
  CHECK(run.err.empty());
  CHECK(run.status == status);
  CHECK(run.out == want);
}

TEST_CASE("ostrel-dat tool: grep --json writes one object per matching text") {
  const fixture::TempFile archive(fixture::build_archive(grep_spec()).bytes);
  const ToolRun run = run_tool({"grep", "--json", "-i", "(left|line)", archive.path().string()});
  REQUIRE(run.status == 0);
  std::vector<nlohmann::json> lines;
  // The output is one JSON object per line, and each line is parsed on its own.
  std::size_t start = 0;
  for (std::size_t nl = run.out.find('\n'); nl != std::string::npos;
       nl = run.out.find('\n', start)) {
    lines.push_back(nlohmann::json::parse(run.out.substr(start, nl - start)));
    start = nl + 1;
  }
  // `start` reaches the end only if the last object ends with a newline and nothing follows it.
  CHECK(start == run.out.size());
  // Key 0x13 matches "line", then "Left Alt" and "Left Ctrl" from table 0x2300000A, in that order.
  REQUIRE(lines.size() == 3);
  // 587202561 is 0x23000001 and 19 is 0x13. Unlike text output, JSON carries the raw newline and
  // ESC, as JSON escapes.
  nlohmann::json first = nlohmann::json::parse(R"({"table": 587202561, "table_hex": "0x23000001",
      "key": 19, "key_hex": "0x00000013", "variant": 0, "text": "line1\nline2 \u001b[2J"})");
  // The archive field holds the temporary path, which is known only at run time.
  first["archive"] = archive.path().string();
  CHECK(lines[0] == first);
  CHECK(lines[1]["text"] == "Left Alt");
  CHECK(lines[2]["key_hex"] == "0x04CD833C");
}

TEST_CASE("ostrel-dat tool: grep highlights matches as asked, and honours NO_COLOR") {
  const fixture::TempFile archive(fixture::build_archive(grep_spec()).bytes);
  const std::string path = archive.path().string();
  // The separator is painted cyan and the match bold red, each followed by a reset.
  const std::string painted = "0x23000001/0x00000012/0\x1b[36m:\x1b[m\x1b[01;31mring\x1b[m";
  const std::string plain = "0x23000001/0x00000012/0:ring";

  // --color=always paints whatever the terminal state or NO_COLOR, and never stays plain. auto
  // paints only on a terminal without NO_COLOR. GENERATE_COPY copies `painted` and `plain` into
  // the generator.
  auto [color, terminal, no_color, expected] =
      GENERATE_COPY(table<std::string, bool, bool, std::string>({
          {"--color=always", false, false, painted},
          {"--color=always", false, true, painted},
          {"--color=never", true, false, plain},
          {"--color=auto", false, false, plain},
          {"--color=auto", true, false, painted},
          {"--color=auto", true, true, plain},
      }));
  CAPTURE(color, terminal, no_color);
  // setenv changes this process's environment, and it is unset right after the run, so the next
  // row starts without it.
  if (no_color) ::setenv("NO_COLOR", "1", 1);
  const ToolRun run =
      run_tool({"grep", "-w", color, "ring", path}, {.stdout_is_terminal = terminal});
  ::unsetenv("NO_COLOR");
  CHECK(run.status == 0);
  // A terminal ends lines with CR LF.
  CHECK(run.out.starts_with(expected + (terminal ? "\r\n" : "\n")));
}

TEST_CASE("ostrel-dat tool: grep exits 2 on trouble, even when something matched") {
  const fixture::TempFile archive(fixture::build_archive(grep_spec()).bytes);
  const fixture::TempFile damaged(damaged_archive());
  // Each row hits a different fault: a bad pattern, a missing archive next to a readable one, an
  // unknown type, a bad --color value, and a broken chain.
  auto [args, message] = GENERATE(table<std::vector<std::string>, std::string>({
      {{"grep", "x(", "@"}, "invalid pattern: missing ): x("},
      {{"grep", "Left", "@", "@missing"}, "missing.dat"},
      {{"grep", "Left", "@", "--type", "Bogus"}, "unknown file type 'Bogus'"},
      {{"grep", "--color=sometimes", "Left", "@"}, "--color"},
      // "Left" matches in the damaged archive's tables (a byte after the end
      // of 0x23000002 does not hide its texts), but the chain of 0x06000001
      // is broken.
      {{"grep", "--type", "Texture", "--type", "StringTable", "Left", "@damaged"},
       "0x06000001: IO error: unexpected end of file"},
  }));
  const auto filled = substitute(args, {{"@", archive.path().string()},
                                        {"@missing", (archive.dir() / "missing.dat").string()},
                                        {"@damaged", damaged.path().string()}});
  CAPTURE(filled);
  const ToolRun run = run_tool(filled);
  // Status 2 holds even in the damaged row, where "Left" did match in the tables.
  CHECK(run.status == 2);
  CHECK_THAT(run.err, Catch::Contains(message));
}

TEST_CASE("ostrel-dat tool: grep output does not depend on the number of threads") {
  const fixture::TempFile archive(many_files_archive(300));
  const std::string path = archive.path().string();
  // The pattern matches the Left Alt/Ctrl texts and, through RE2's \x escapes, the bytes 0x05 0x06
  // in texture data.
  const ToolRun one = run_tool({"grep", "-j", "1", "--type", "StringTable", "--type", "Texture",
                                "Left (Alt|Ctrl)|\\x05\\x06", path});
  CHECK(one.status == 2);  // the broken chains
  CHECK_FALSE(one.out.empty());
  // Stdout and stderr must be identical byte for byte with 2 and 7 threads. The printed order must
  // not follow whichever worker finishes first.
  for (const char* jobs : {"2", "7"}) {
    const ToolRun many = run_tool({"grep", "-j", jobs, "--type", "StringTable", "--type", "Texture",
                                   "Left (Alt|Ctrl)|\\x05\\x06", path});
    CHECK(many.out == one.out);
    CHECK(many.err == one.err);
  }
}

}  // namespace ostrel_dat::tool_test
