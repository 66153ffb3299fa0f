// Text output of the subcommands on a small healthy archive, compared with
// golden copies, and the exit statuses of bad command lines.
#include <algorithm>
#include <catch2/catch.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/fixture.hpp"
#include "tool_archives.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {
namespace {

// Splits a command written as one string; "@" stands for the archive's path
// (see substitute).
std::vector<std::string> command(const std::string& text, const std::string& archive) {
  // Splits at each single space. Runs of spaces give empty pieces, which are dropped, and only a
  // piece that is exactly "@" is replaced by the archive path.
  std::vector<std::string> args;
  std::size_t start = 0;
  // The <= lets the piece after the last space be taken. With "ls @", the second pass finds no
  // space, uses the end of the text and sets start to size + 1, which ends the loop. An empty text
  // yields no arguments.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string arg = text.substr(start, end - start);
    if (!arg.empty()) args.push_back(arg == "@" ? archive : arg);
    start = end + 1;
  }
  return args;
}

// Columns have fixed widths, whatever the archive holds; timestamps show
// as ISO 8601 UTC times.
const char* const kLs =
    "0x01000001  Model                         0  -  0x00000100  1970-01-01T00:00:07Z\n"
    "0x0600001F  Texture                     100  -  0x00000000  1970-01-01T00:20:34Z\n"
    "0x06000020  Texture                      22  C  0x00000001  1970-01-01T00:20:35Z\n"
    "0x23000001  StringTable                 124  -  0x00000000  1970-01-01T00:00:00Z\n"
    "0x2300000A  StringTable                  94  C  0x00000001  1970-01-01T00:00:00Z\n";

// Each table line gives the ID, language and entry count, and each entry line gives the key and
// data ID, then the variables if it has any. Each string follows on its own line in double quotes,
// with newline, tab, quote, backslash and ESC escaped and non-ASCII letters left as UTF-8. A blank
// line separates the tables.
const char* const kStrings =
    "0x23000001  language 1  2 entries\n"
    "  0x00000005  data_id 0x00000000\n"
    "  0x00000010  data_id 0x0600001F  variables 0x00000001 0x0600001F\n"
    "    \"line1\\nline2\\t\\\"q\\\" \\\\ Gr\u00FC\u00DFe \u2713\\x1B[2J\"\n"
    "    \"second\"\n"
    "\n"
    "0x2300000A  language 1  2 entries\n"
    "  0x014152D5  data_id 0x00000000\n"
    "    \"Left Alt\"\n"
    "  0x04CD833C  data_id 0x00000000\n"
    "    \"Left Ctrl\"\n";

// One row per string, numbered by variant, and an entry with no strings still gets a row with an
// empty variant and text. Newline, tab and backslash are escaped but quotes are not, so no field
// holds a raw tab or line break.
const char* const kStringsTsv =
    "table_id\tlanguage\tkey\tdata_id\tvariant\ttext\tvariables\n"
    "0x23000001\t1\t0x00000005\t0x00000000\t\t\t\n"
    "0x23000001\t1\t0x00000010\t0x0600001F\t0\t"
    "line1\\nline2\\t\"q\" \\\\ Gr\u00FC\u00DFe \u2713\\x1B[2J\t0x00000001 0x0600001F\n"
    "0x23000001\t1\t0x00000010\t0x0600001F\t1\tsecond\t0x00000001 0x0600001F\n"
    "0x2300000A\t1\t0x014152D5\t0x00000000\t0\tLeft Alt\t\n"
    "0x2300000A\t1\t0x04CD833C\t0x00000000\t0\tLeft Ctrl\t\n";

}  // namespace

// --type accepts any letter case and may repeat, and the IDs still come in ascending order. A type
// with no files prints nothing and exits with status 0.
TEST_CASE("ostrel-dat tool: text output matches the golden copies") {
  const fixture::TempFile archive(fixture::build_archive(healthy_spec()).bytes);
  // In the row "#587202570", the # marks a decimal ID: 587202570 is 0x2300000A, the table printed.
  // Given 0x2300000A before 0x23000001, the TSV still lists 0x23000001 first.
  const std::string path = archive.path().string();

  // In the TSV row, compressed prints as 0 or 1, and the compressed string table shows an
  // expanded_size of 80 against 94 stored. In the jsonl row, each entry is one compact object on
  // its own line, with the time field added by --time.
  auto [args, status, expected] = GENERATE_COPY(table<std::string, int, std::string>({
      {"ls @", 0, kLs},
      {"ls @ --type texture --type MODEL", 0,
       "0x01000001  Model                         0  -  0x00000100  1970-01-01T00:00:07Z\n"
       "0x0600001F  Texture                     100  -  0x00000000  1970-01-01T00:20:34Z\n"
       "0x06000020  Texture                      22  C  0x00000001  1970-01-01T00:20:35Z\n"},
      {"ls @ --type Font", 0, ""},
      // XXH3-64 of no bytes is 2d06800538d394c2; the compressed file is
      // hashed and sized as it expands, not as it is stored.
      {"ls @ --hash --type Model --type Texture", 0,
       "0x01000001  Model                         0  -  0x00000100  1970-01-01T00:00:07Z"
       "           0  2d06800538d394c2\n"
       "0x0600001F  Texture                     100  -  0x00000000  1970-01-01T00:20:34Z"
       "         100  004e4f921a64bd1c\n"
       "0x06000020  Texture                      22  C  0x00000001  1970-01-01T00:20:35Z"
       "          16  e5614da08fe310eb\n"},
      {"ls @ --format TSV --expanded-size --type StringTable", 0,
       "id\ttype\tsize\tcompressed\tflags\ttimestamp\tversion\texpanded_size\n"
       "0x23000001\tStringTable\t124\t0\t0x00000000\t0\t0\t124\n"
       "0x2300000A\tStringTable\t94\t1\t0x00000001\t0\t0\t80\n"},
      {"ls @ --format jsonl --time --type Texture", 0,
       "{\"id\":100663327,\"id_hex\":\"0x0600001F\",\"type\":\"Texture\",\"size\":100,"
       "\"compressed\":false,\"flags\":0,\"timestamp\":1234,\"time\":\"1970-01-01T00:20:34Z\","
       "\"version\":1}\n"
       "{\"id\":100663328,\"id_hex\":\"0x06000020\",\"type\":\"Texture\",\"size\":22,"
       "\"compressed\":true,\"flags\":1,\"timestamp\":1235,\"time\":\"1970-01-01T00:20:35Z\","
       "\"version\":0}\n"},
      {"strings @", 0, kStrings},
      {"strings @ 0x2300000A 0x23000001 --tsv", 0, kStringsTsv},
      {"strings @ #587202570", 0,
       "0x2300000A  language 1  2 entries\n"
       "  0x014152D5  data_id 0x00000000\n"
       "    \"Left Alt\"\n"
       "  0x04CD833C  data_id 0x00000000\n"
       "    \"Left Ctrl\"\n"},
      {"check @ --jobs 3", 0,
       "Checked 5 files: 2 compressed, 2 string tables (language 1: 2); no problems\n"},
      {"cat @ 0x06000020", 0, "compressed texel"},
  }));

  // CAPTURE prints the command text when a check fails, which tells the rows apart.
  CAPTURE(args);
  const ToolRun run = run_tool(command(args, path));
  // No successful command here writes anything to standard error.
  CHECK(run.err.empty());
  CHECK(run.status == status);
  CHECK(run.out == expected);
}

TEST_CASE("ostrel-dat tool: ls puts a header row over its columns on a terminal only") {
  const fixture::TempFile archive(fixture::build_archive(healthy_spec()).bytes);
  const std::vector<std::string> args{"ls", archive.path().string(), "--type", "Model",
                                      "--expanded-size"};
  // The data row is the same in both runs, and only the header and the line ends differ.
  const char* const row =
      "0x01000001  Model                         0  -  0x00000100  1970-01-01T00:00:07Z"
      "           0";
  // The terminal turns each line break into CR LF.
  CHECK(run_tool(args, {.stdout_is_terminal = true}).out ==
        std::string("ID          TYPE                       SIZE  C  FLAGS       TIME          "
                    "          EXPANDED\r\n") +
            row + "\r\n");
  // On a pipe, the header row is left out and lines end in a bare LF.
  CHECK(run_tool(args).out == std::string(row) + "\n");
}

TEST_CASE("ostrel-dat tool: info shows the header, the kind and a per-type table") {
  const fixture::TempFile archive(fixture::build_archive(healthy_spec()).bytes);
  const ToolRun run = run_tool({"info", archive.path().string()});
  REQUIRE(run.status == 0);
  CHECK(run.err.empty());
  // Each fragment must appear somewhere in the output. The totals are sums of the rows: files 1 +
  // 2 + 2 = 5, stored 0 + 122 + 218 = 340, expanded 0 + 116 + 204 = 320.
  for (const char* line : {
           "kind        Local\n",
           "block size  1024 bytes\n",
           "files       5\n",
           "  magic           0x00005442  \"BT\"\n",
           "  dataset         3\n",
           "  version_string  \"\"\n",
           "type         files  stored bytes  expanded bytes  compressed\n"
           "Model            1             0               0           0\n"
           "Texture          2           122             116           1\n"
           "StringTable      2           218             204           1\n"
           "total            5           340             320           2\n",
       }) {
    CHECK_THAT(run.out, Catch::Contains(line));
  }
}

TEST_CASE("ostrel-dat tool: usage errors exit with status 2 and say so in the tool's voice") {
  const fixture::TempFile archive(fixture::build_archive(healthy_spec()).bytes);
  // Used below as an overlong file ID for the message length check.
  const std::string huge(5000, 'x');

  // GENERATE_COPY copies the local huge into the generator, which plain GENERATE could not use.
  // The empty message for -5 checks only the status and the prefix. Bare digits such as 6000099
  // read as hexadecimal, giving 0x06000099, and #4294967296 is 2^32, one past the 32-bit range.
  auto [args, message] = GENERATE_COPY(table<std::vector<std::string>, std::string>({
      {std::vector<std::string>{}, "A subcommand is required"},
      {{"frobnicate", "@"}, "unknown subcommand 'frobnicate' (subcommands: info, ls, cat"},
      {{"chek", "@"}, "unknown subcommand 'chek'; did you mean 'check'?"},
      {{"strngs", "@"}, "did you mean 'strings'?"},
      {{"info"}, "ARCHIVE is required\nRun 'ostrel-dat info --help' for more information."},
      {{"info", "@missing"}, "missing.dat: No such file or directory"},
      {{"ls", "@", "--type", "Bogus"}, "--type: unknown file type 'Bogus' (see 'ostrel-dat types')"},
      {{"cat", "@"}, "ID is required"},
      {{"cat", "@", "0x1FFFFFFFF"}, "invalid file ID '0x1FFFFFFFF' (expected hexadecimal"},
      {{"cat", "@", "-5"}, ""},
      {{"cat", "@", "0x0600001G"}, "invalid file ID '0x0600001G'"},
      {{"cat", "@", "#4294967296"}, "invalid file ID '#4294967296'"},
      {{"cat", "@", "# 5"}, "invalid file ID '# 5'"},
      {{"cat", "@", "0x06000099"}, "no file 0x06000099 in @"},
      {{"cat", "@", "6000099"}, "no file 0x06000099 in "},
      {{"cat", "@", huge}, "invalid file ID 'xxx"},
      {{"extract", "@", "@dir", "../../etc/passwd"}, "invalid file ID '../../etc/passwd'"},
      {{"extract", "@", "@dir", "0x06000099"}, "no file 0x06000099 in "},
      {{"strings", "@", "--json", "--tsv"}, "--json excludes --tsv"},
      {{"strings", "@", "0x23000099"}, "no file 0x23000099 in "},
      {{"strings", "@", "0x0600001F"}, "0x0600001F is a Texture, not a string table (--force"},
      {{"check", "@", "--jobs", "0"}, "--jobs: Value 0 not in range"},
      {{"check", "@", "--jobs", "many"}, "--jobs"},
  }));

  // Only whole arguments are replaced, so "@missing" and "@dir" become their own paths, not the
  // archive path with a suffix.
  const auto full = substitute(args, {{"@", archive.path().string()},
                                      {"@missing", (archive.dir() / "missing.dat").string()},
                                      {"@dir", (archive.dir() / "out").string()}});
  CAPTURE(full);
  const ToolRun run = run_tool(full);
  CHECK(run.status == 2);
  CHECK(run.out.empty());
  // A message that ends in "@" expects the archive path there, so "no file 0x06000099 in @"
  // becomes that text followed by the full path.
  const std::string expected = message.ends_with('@') ? message.substr(0, message.size() - 1) +
                                                           archive.path().string()
                                                     : message;
  // Every message opens with the program name and a colon, and the expected text may appear
  // anywhere after that.
  CHECK_THAT(run.err, Catch::StartsWith("ostrel-dat: ") && Catch::Contains(expected));
  // An argument of any length is cut in the message.
  CHECK(run.err.size() < 400);
  // A failed extract must not create its output directory.
  CHECK_FALSE(std::filesystem::exists(archive.dir() / "out"));
}

TEST_CASE("ostrel-dat tool: --help works on every level") {
  auto [args, mentions] = GENERATE(table<std::vector<std::string>, std::string>({
      {{"--help"}, "extract"},
      {{"info", "--help"}, "--json"},
      {{"ls", "--help"}, "--type"},
      {{"cat", "--help"}, "--raw"},
      {{"extract", "--help"}, "--force"},
      {{"strings", "--help"}, "--tsv"},
      {{"check", "--help"}, "--jobs"},
      {{"types", "--help"}, "identifier's top byte"},
  }));
  CAPTURE(args);
  const ToolRun run = run_tool(args);
  CHECK(run.status == 0);
  CHECK_THAT(run.out, Catch::Contains("Usage") && Catch::Contains(mentions));
  // No parser type names such as TEXT or UINT; the exit statuses are stated.
  CHECK_THAT(run.out, !Catch::Contains("TEXT") && !Catch::Contains("UINT"));
  // Only subcommand help is required to state the exit status, and the top-level help is not
  // checked for it.
  if (args.size() > 1) CHECK_THAT(run.out, Catch::Contains("Exit status: 0"));
}

TEST_CASE("ostrel-dat tool: every --help reads as written, within 80 columns") {
  const ToolRun top = run_tool({"--help"});
  REQUIRE(top.status == 0);
  // The subcommands, as the top-level help lists them: "  NAME  what it does".
  std::vector<std::vector<std::string>> commands{{"--help"}};
  // The search starts at the Subcommands heading, and without that heading no subcommand can be
  // found.
  const std::size_t listed = top.out.find("\nSubcommands:\n");
  REQUIRE(listed != std::string::npos);
  // Matches a line that starts with two spaces and a lowercase word followed by a space, and takes
  // the word. The search runs to the end of the help, past the list itself.
  const std::regex entry("\n  ([a-z]+) ");
  const std::string list = top.out.substr(listed);
  for (std::sregex_iterator it(list.begin(), list.end(), entry), end; it != end; ++it)
    commands.push_back({(*it)[1], "--help"});
  // That is the top-level --help plus at least nine listed subcommands.
  CHECK(commands.size() >= 10);

  // What the parser writes on its own: type names of its own, a positional
  // that takes several values marked twice, REQUIRED, a validator's
  // description or a default after the type name, a repetition mark, the
  // options an option excludes.
  const std::vector<std::pair<const char*, std::regex>> artefacts{
      {"a parser type name", std::regex("\\b(TEXT|UINT|INT|FLOAT|BOOLEAN|ENUM)\\b")},
      {"a repetition marked twice", std::regex("[A-Z]+\\.\\.\\. [A-Z]+\\.\\.\\.")},
      {"REQUIRED", std::regex("REQUIRED")},
      {"a validator after a type name", std::regex("\\b[A-Z]+:[A-Z\\[]")},
      {"a default after a type name", std::regex("\\b[A-Z]+=")},
      {"a repetition mark after an option", std::regex(" \\.\\.\\.( |$)")},
      {"Excludes or Needs", std::regex("Excludes:|Needs:")},
  };
  for (const auto& args : commands) {
    CAPTURE(args);
    const ToolRun run = run_tool(args);
    CHECK(run.status == 0);
    CHECK(run.err.empty());
    CHECK_THAT(run.out, Catch::Contains("Usage: ostrel-dat"));
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      CAPTURE(line);
      // Columns, not bytes: UTF-8 continuation bytes take none.
      const auto width = std::count_if(line.begin(), line.end(), [](char c) {
        // A byte whose top two bits are 10 continues a UTF-8 sequence. In "Grüße", ü is C3 BC and
        // ß is C3 9F, so its seven bytes count as five columns.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      });
      CHECK(width <= 80);
      // No line, blank ones included, may end in a space.
      CHECK_FALSE(line.ends_with(' '));
      for (const auto& [name, pattern] : artefacts) {
        CAPTURE(name);
        // Each pattern is searched line by line, and CAPTURE names the one that matched.
        CHECK_FALSE(std::regex_search(line, pattern));
      }
    }
  }
}

TEST_CASE("ostrel-dat tool: --version names the program, types lists the catalogue") {
  const ToolRun version = run_tool({"--version"});
  CHECK(version.status == 0);
  // The output must be exactly one line: the name and a three-part dotted number.
  CHECK_THAT(version.out, Catch::Matches("ostrel-dat \\d+\\.\\d+\\.\\d+\n"));

  const ToolRun types = run_tool({"types"});
  CHECK(types.status == 0);
  for (const char* line : {
           "type                 identifiers            archives\n",
           "Texture              0x06000000-0x07FFFFFF  portal, local\n",
           "StringTable          0x23000000-0x23FFFFFF  portal, local\n",
           "LandblockInfo        0x????FFFE             cell\n",
           "Iteration            0xFFFF0001             all\n",
       }) {
    // Each row gives the type, its identifier range or pattern, and the archives that hold it, and
    // must appear verbatim, spacing included.
    CHECK_THAT(types.out, Catch::Contains(line));
  }
}

}  // namespace ostrel_dat::tool_test
