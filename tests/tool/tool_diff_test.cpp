// ostrel-dat diff on two archives that differ in known ways (see
// diff_old_spec): it must report exactly those differences, whatever the
// layout of the archives and the number of threads.
#include <catch2/catch.hpp>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "support/fixture.hpp"
#include "tool_archives.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {
namespace {

// Each DiffPair builds both archives afresh, as temporary files named old.dat and new.dat.
struct DiffPair {
  fixture::TempFile old_archive{fixture::build_archive(diff_old_spec()).bytes, "old.dat"};
  fixture::TempFile new_archive{fixture::build_archive(diff_new_spec()).bytes, "new.dat"};

  // Passes old, then new, then any extra options; the order matters, since the report reads old ->
  // new.
  ToolRun run(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"diff", old_archive.path().string(), new_archive.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_tool(args);
  }
};

// Each line gives what the JSON report gives: sizes expanded and stored,
// hashes, and the entry fields that differ, old -> new.
const char* const kFileLines =
    "0x06000002  Texture              changed   9 -> 10 bytes (stored 9 -> 10), xxh3 "
    "1ede036cb9653c76 -> 023aaa3fe3995ade\n"
    "0x06000003  Texture              removed   13 bytes (stored 13), xxh3 cbb319c15afb2949\n"
    "0x06000004  Texture              added     11 bytes (stored 11), xxh3 6a254ab1947a5ce4\n"
    "0x06000005  Texture              metadata  compression recompressed; 24 bytes (stored 12 -> "
    "31), xxh3 78ac02d64be5d1ce\n"
    "0x06000006  Texture              metadata  compression plain -> compressed; 18 bytes (stored "
    "18 -> 25), xxh3 d7f6f7a1d19ea669\n"
    "0x06000007  Texture              metadata  timestamp 1970-01-01T00:00:10Z -> "
    "1970-01-01T00:00:11Z, version 1 -> 2; 9 bytes (stored 9), xxh3 d5c418df0f5f851f\n"
    "0x06000008  Texture              metadata  flags 0x00000100 -> 0x00000200; 9 bytes (stored "
    "9), xxh3 e13f3f72d877b5c0\n"
    "0x06000009  Texture              changed   15 -> 9 bytes (stored 15), xxh3 "
    "382e4430c3ed3f49 -> f9e6c431cfce2923; compression plain -> compressed\n"
    "0x23000001  StringTable          changed   149 -> 151 bytes (stored 149 -> 151), xxh3 "
    "97bc66cd054fa3bb -> d47f4cdf935a4ea8\n"
    "0x23000003  StringTable          removed   46 bytes (stored 46), xxh3 91f2dbacf27d072c\n"
    "0x23000004  StringTable          added     46 bytes (stored 46), xxh3 a3869ff18ad5bad6\n";

// A changed text marks the part that changed; of a key with several texts
// only the one that changed shows, under its variant's address; a key whose
// texts are the same shows only what else changed.
const char* const kKeyLines =
    "0x23000001/0x00000011\n"
    "-\"[-Old-] text\"\n"
    "+\"{+New+} text\"\n"
    "0x23000001/0x00000012\n"
    "-\"Gone\"\n"
    "0x23000001/0x00000013\n"
    "+\"Fresh\"\n"
    "0x23000001/0x00000014\n"
    "-variables 0x00000001\n"
    "+variables 0x00000002\n"
    "0x23000001/0x00000015/1\n"
    "-\"B\"\n"
    "+\"b\"\n"
    "0x23000003/0x00000030\n"
    "-\"Old table\"\n"
    "0x23000004/0x00000040\n"
    "+\"New table\"\n";

// The counts add up to the 11 lines of kFileLines: 2 added, 2 removed, 3 changed (0x06000002,
// 0x06000009, 0x23000001) and 4 metadata only.
const char* const kFileSummary = "11 files differ: 2 added, 2 removed, 3 changed, 4 metadata only";

}  // namespace

TEST_CASE("ostrel-dat tool: diff --json reports exactly the files and keys that differ") {
  const DiffPair pair;
  const ToolRun run = pair.run({"--json"});
  INFO(run.err);
  // Status 1 means the archives differ; parsing standard output only makes sense then.
  REQUIRE(run.status == 1);
  CHECK(run.err.empty());
  // Parsing throws unless standard output is a single JSON document.
  const auto diff = nlohmann::json::parse(run.out);
  CHECK(diff["equal"] == false);
  // problems is empty because every file of both archives could be read.
  CHECK(diff["problems"].empty());

  using FileRow = std::tuple<std::string, std::string, std::vector<std::string>>;
  std::vector<FileRow> files;
  // Each file record is cut down to ID, kind of change and the entry fields that differ, so the
  // list below checks order and classification at once.
  for (const auto& f : diff["files"])
    files.emplace_back(f["id_hex"], f["change"], f["fields"]);
  CHECK(files == std::vector<FileRow>{
                     {"0x06000002", "changed", {}},
                     {"0x06000003", "removed", {}},
                     {"0x06000004", "added", {}},
                     {"0x06000005", "metadata", {"compression"}},
                     {"0x06000006", "metadata", {"compression"}},
                     {"0x06000007", "metadata", {"timestamp", "version"}},
                     {"0x06000008", "metadata", {"flags"}},
                     // Equal stored bytes, read plain before and expanded now.
                     {"0x06000009", "changed", {"compression"}},
                     {"0x23000001", "changed", {}},
                     {"0x23000003", "removed", {}},
                     {"0x23000004", "added", {}},
                 });

  using KeyRow = std::tuple<std::string, std::string, std::string, nlohmann::json, nlohmann::json>;
  std::vector<KeyRow> keys;
  // Each differing key as table, key, kind of change, and the old and new lists of texts.
  for (const auto& k : diff["strings"])
    keys.emplace_back(k["table_hex"], k["key_hex"], k["change"], k["old"], k["new"]);
  using L = nlohmann::json;
  // 0x14 has the same text on both sides and counts as changed through its variables; 0x15 lists
  // all its texts, though the text output shows only variant 1.
  CHECK(keys == std::vector<KeyRow>{
                    {"0x23000001", "0x00000011", "changed", L{"Old text"}, L{"New text"}},
                    {"0x23000001", "0x00000012", "removed", L{"Gone"}, L::array()},
                    {"0x23000001", "0x00000013", "added", L::array(), L{"Fresh"}},
                    {"0x23000001", "0x00000014", "changed", L{"Vars"}, L{"Vars"}},
                    {"0x23000001", "0x00000015", "changed", L{"A", "B"}, L{"A", "b"}},
                    {"0x23000003", "0x00000030", "removed", L{"Old table"}, L::array()},
                    {"0x23000004", "0x00000040", "added", L::array(), L{"New table"}},
                });
  // Index 3 is key 0x14; its variables come as arrays, 1 before and 2 after.
  CHECK(diff["strings"][3]["old_variables"] == L{1});
  CHECK(diff["strings"][3]["new_variables"] == L{2});

  // Sizes are of the content; the side a file lacks is null.
  const auto& added = diff["files"][2];
  // files[2] is 0x06000004, which was added, so only its new side has a size and a hash.
  CHECK(added["old_size"].is_null());
  CHECK(added["old_hash"].is_null());
  CHECK(added["new_size"] == 11);
  // files[3] is 0x06000005: recompressed, its content of 24 bytes and its hash stay the same and
  // only the stored size changes (12 to 31 in the text line).
  const auto& recompressed = diff["files"][3];
  CHECK(recompressed["old_size"] == 24);
  CHECK(recompressed["new_size"] == 24);
  CHECK(recompressed["old_stored_size"] != recompressed["new_stored_size"]);
  CHECK(recompressed["old_hash"] == recompressed["new_hash"]);
  // keys_changed is 3: 0x11 for its text, 0x14 for its variables and 0x15 for one variant.
  CHECK(diff["summary"] == nlohmann::json::parse(R"({"added": 2, "removed": 2, "changed": 3,
      "metadata": 4, "keys_added": 2, "keys_removed": 2, "keys_changed": 3, "unreadable": 0})"));
}

TEST_CASE("ostrel-dat tool: diff prints file lines, then texts as -/+ lines, then a summary") {
  const DiffPair pair;
  // Each row pairs options with the whole expected output. Plain: file lines, a blank line, key
  // lines, a blank line and a summary with key counts. --stat drops the key part. --type may
  // repeat, matches names in any case, and a type no file has (Model) adds nothing; the summary
  // then counts only the three string tables. In the colour row, SGR codes mark addresses cyan
  // (36), removed lines red (31), added lines green (32), and the changed part in reverse video
  // (7, ended by 27).
  auto [args, expected] = GENERATE(table<std::vector<std::string>, std::string>({
      {std::vector<std::string>{}, std::string(kFileLines) + "\n" + kKeyLines + "\n" +
                                       kFileSummary +
                                       "; 7 string keys differ: 2 added, 2 removed, 3 changed\n"},
      {{"--stat"}, std::string(kFileLines) + "\n" + kFileSummary + "\n"},
      {{"--type", "Model", "--type", "stringtable", "--stat"},
       "0x23000001  StringTable          changed   149 -> 151 bytes (stored 149 -> 151), xxh3 "
       "97bc66cd054fa3bb -> d47f4cdf935a4ea8\n"
       "0x23000003  StringTable          removed   46 bytes (stored 46), xxh3 91f2dbacf27d072c\n"
       "0x23000004  StringTable          added     46 bytes (stored 46), xxh3 a3869ff18ad5bad6\n"
       "\n"
       "3 files differ: 1 added, 1 removed, 1 changed, 0 metadata only\n"},
      // Colour only when asked or on a terminal, never with NO_COLOR (see
      // below); it takes the place of the marks.
      {{"--type", "StringTable", "--color=always"},
       "0x23000001  StringTable          changed   149 -> 151 bytes (stored 149 -> 151), xxh3 "
       "97bc66cd054fa3bb -> d47f4cdf935a4ea8\n"
       "0x23000003  StringTable          removed   46 bytes (stored 46), xxh3 91f2dbacf27d072c\n"
       "0x23000004  StringTable          added     46 bytes (stored 46), xxh3 a3869ff18ad5bad6\n"
       "\n"
       "\x1b[36m0x23000001/0x00000011\x1b[m\n"
       "\x1b[31m-\"\x1b[7mOld\x1b[27m text\"\x1b[m\n"
       "\x1b[32m+\"\x1b[7mNew\x1b[27m text\"\x1b[m\n"
       "\x1b[36m0x23000001/0x00000012\x1b[m\n"
       "\x1b[31m-\"Gone\"\x1b[m\n"
       "\x1b[36m0x23000001/0x00000013\x1b[m\n"
       "\x1b[32m+\"Fresh\"\x1b[m\n"
       "\x1b[36m0x23000001/0x00000014\x1b[m\n"
       "\x1b[31m-variables 0x00000001\x1b[m\n"
       "\x1b[32m+variables 0x00000002\x1b[m\n"
       "\x1b[36m0x23000001/0x00000015/1\x1b[m\n"
       "\x1b[31m-\"B\"\x1b[m\n"
       "\x1b[32m+\"b\"\x1b[m\n"
       "\x1b[36m0x23000003/0x00000030\x1b[m\n"
       "\x1b[31m-\"Old table\"\x1b[m\n"
       "\x1b[36m0x23000004/0x00000040\x1b[m\n"
       "\x1b[32m+\"New table\"\x1b[m\n"
       "\n"
       "3 files differ: 1 added, 1 removed, 1 changed, 0 metadata only; 7 string keys differ: 2 "
       "added, 2 removed, 3 changed\n"},
  }));
  CAPTURE(args);
  const ToolRun run = pair.run(args);
  // Status 1 in every row, since the filtered output still holds differences.
  CHECK(run.status == 1);
  CHECK(run.err.empty());
  CHECK(run.out == expected);
}

TEST_CASE("ostrel-dat tool: diff colours on a terminal unless NO_COLOR is set") {
  const DiffPair pair;
  // Runs once without and once with NO_COLOR, both as if writing to a terminal.
  const bool no_color = GENERATE(false, true);
  CAPTURE(no_color);
  // The variable is set in this process before the run and removed right after it, before the
  // checks, so it cannot reach later tests.
  if (no_color) ::setenv("NO_COLOR", "1", 1);
  const ToolRun run = run_tool({"diff", pair.old_archive.path().string(),
                                pair.new_archive.path().string(), "--type", "StringTable"},
                               {.stdout_is_terminal = true});
  ::unsetenv("NO_COLOR");
  CHECK(run.status == 1);
  // No escape byte at all, exactly when NO_COLOR is set.
  CHECK((run.out.find('\x1b') == std::string::npos) == no_color);
  // Without colour the [- -] marks return; with it, reverse video replaces them.
  CHECK_THAT(run.out, Catch::Contains(no_color ? "-\"[-Old-] text\"" : "\x1b[7mOld\x1b[27m"));
}

TEST_CASE("ostrel-dat tool: diff of equal content prints only its summary, whatever the layout") {
  // The same files in a tree of another shape, so at other offsets.
  auto respaced = diff_old_spec();
  // Only the node capacity differs from diff_old_spec, so the content is the same and only the
  // layout changes.
  respaced.max_entries_per_node = 2;
  const fixture::TempFile old_archive(fixture::build_archive(diff_old_spec()).bytes);
  const fixture::TempFile same(fixture::build_archive(respaced).bytes);

  const bool respaced_copy = GENERATE(false, true);
  CAPTURE(respaced_copy);
  // false compares the archive with itself, true with the copy laid out differently; both must
  // count as equal.
  const std::string other = (respaced_copy ? same : old_archive).path().string();
  std::vector<std::string> args{"diff", old_archive.path().string(), other};
  const ToolRun run = run_tool(args);
  CHECK(run.status == 0);
  // Equal archives give status 0 and the summary line alone, with no key counts.
  CHECK(run.out == "0 files differ: 0 added, 0 removed, 0 changed, 0 metadata only\n");
  CHECK(run.err.empty());
  args.push_back("--json");
  const ToolRun json = run_tool(args);
  CHECK(json.status == 0);
  const auto doc = nlohmann::json::parse(json.out);
  CHECK(doc["equal"] == true);
  CHECK(doc["files"].empty());
}

TEST_CASE("ostrel-dat tool: diff counts the files it could not read, and is not equal then") {
  // Files lie after the directory, in ID order: cut short, the archive
  // still opens, and its last three files end early.
  const auto bytes = fixture::build_archive(diff_old_spec()).bytes;
  const fixture::TempFile whole(bytes, "old.dat");
  const fixture::TempFile cut(std::span<const std::uint8_t>(bytes).first(13000), "cut.dat");
  const bool both_cut = GENERATE(false, true);
  CAPTURE(both_cut);
  // The second archive is always the cut one; the first is either the whole one or the cut one as
  // well.
  const std::string first = (both_cut ? cut : whole).path().string();

  const ToolRun text = run_tool({"diff", first, cut.path().string()});
  // Status 2 because files could not be read, even though no difference was found among the rest.
  CHECK(text.status == 2);
  CHECK(text.out ==
        "0 files differ: 0 added, 0 removed, 0 changed, 0 metadata only; 3 files could not be "
        "read\n");
  // Each read error names the archive file and the file ID.
  CHECK_THAT(text.err, Catch::Contains("cut.dat: 0x23000003: IO error: unexpected end of file"));

  const ToolRun json = run_tool({"diff", first, cut.path().string(), "--json"});
  CHECK(json.status == 2);
  const auto doc = nlohmann::json::parse(json.out);
  // Unreadable files keep the archives from counting as equal.
  CHECK(doc["equal"] == false);
  CHECK(doc["summary"]["unreadable"] == 3);
  // unreadable counts the 3 files, while problems has an entry per side: 3 + 3 = 6 when both are
  // cut, 3 when only the second is.
  CHECK(doc["problems"].size() == (both_cut ? 6 : 3));
}

TEST_CASE("ostrel-dat tool: diff warns when the archives are of different kinds") {
  auto portal = diff_old_spec();
  portal.dataset = 1;  // with a block size of 1024, a Portal archive
  const fixture::TempFile local(fixture::build_archive(diff_old_spec()).bytes, "local.dat");
  const fixture::TempFile other(fixture::build_archive(portal).bytes, "portal.dat");
  const ToolRun run = run_tool({"diff", local.path().string(), other.path().string(), "--stat"});
  // The warning names both paths and both kinds on standard error, and nothing else is printed
  // there.
  CHECK(run.err == "ostrel-dat: warning: " + local.path().string() +
                       " is an archive of kind Local, " + other.path().string() +
                       " of kind Portal; their files are compared by ID all the same\n");
  // Status 0: the content is equal, and a difference in kind alone does not make the archives
  // differ.
  CHECK(run.status == 0);
}

TEST_CASE("ostrel-dat tool: diff exits 2 when an archive or a file cannot be read") {
  const fixture::TempFile good(fixture::build_archive(diff_old_spec()).bytes);
  const fixture::TempFile damaged(damaged_archive());
  // Placeholders are replaced with paths by substitute; missing.dat lies in the good archive's
  // directory but is never created, and the third row tries the option in its --type=Bogus form.
  auto [old_path, new_path, extra, message] =
      GENERATE(table<std::string, std::string, std::string, std::string>({
          {"@good", "@missing", "", "missing.dat"},
          {"@missing", "@good", "", "missing.dat"},
          {"@good", "@good", "--type=Bogus", "unknown file type 'Bogus'"},
          // The chain of 0x06000001 is broken in both: its content is unknown.
          {"@damaged", "@damaged", "", "0x06000001: IO error: unexpected end of file"},
      }));
  std::vector<std::string> args =
      substitute({"diff", old_path, new_path}, {{"@good", good.path().string()},
                                                {"@damaged", damaged.path().string()},
                                                {"@missing", (good.dir() / "missing.dat").string()}});
  // An empty extra means no option is added.
  if (!extra.empty()) args.push_back(extra);
  CAPTURE(args);
  const ToolRun run = run_tool(args);
  // Every row exits 2: a missing archive, an unknown type, and a file whose content is unknown on
  // both sides.
  CHECK(run.status == 2);
  CHECK_THAT(run.err, Catch::Contains(message));
}

TEST_CASE("ostrel-dat tool: diff gives the same report on one thread and on many") {
  // Both archives come from many_files_archive; the first 150 files are shared, and the next 40
  // exist only in the new one.
  const fixture::TempFile old_archive(many_files_archive(150));
  const fixture::TempFile new_archive(many_files_archive(190));
  const std::vector<std::string> args{"diff", old_archive.path().string(),
                                      new_archive.path().string(), "--json"};
  // Copies args each time, so the job options of one run do not pile onto the next.
  auto with_jobs = [&](const char* jobs) {
    auto full = args;
    full.insert(full.end(), {"--jobs", jobs});
    return run_tool(full);
  };
  const ToolRun one = with_jobs("1");
  // Files 150..189 are new; the broken chains of both are trouble.
  CHECK(one.status == 2);
  const auto doc = nlohmann::json::parse(one.out);
  // 40 new files, of which 0x060000A1 and 0x060000AF have broken chains.
  CHECK(doc["summary"]["added"] == 38);
  // The files present in both archives match, so nothing is changed.
  CHECK(doc["summary"]["changed"] == 0);
  for (const char* jobs : {"3", "8"}) {
    CAPTURE(jobs);
    const ToolRun many = with_jobs(jobs);
    // Status, standard output and standard error must all match the one-thread run, so neither the
    // report nor the messages depend on scheduling.
    CHECK(many.status == one.status);
    CHECK(many.out == one.out);
    CHECK(many.err == one.err);
  }
}

}  // namespace ostrel_dat::tool_test
