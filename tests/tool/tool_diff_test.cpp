// ostrel-dat diff on two archives that differ in known ways (see
// diff_old_spec): it must report exactly those differences, whatever the
// layout of the archives and the number of threads.
#include <catch2/catch.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "support/fixture.hpp"
#include "tool_archives.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {
namespace {

struct DiffPair {
  fixture::TempFile old_archive{fixture::build_archive(diff_old_spec()).bytes, "old.dat"};
  fixture::TempFile new_archive{fixture::build_archive(diff_new_spec()).bytes, "new.dat"};

  ToolRun run(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"diff", old_archive.path().string(), new_archive.path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_tool(args);
  }
};

const char* const kFileLines =
    "0x06000002  Texture              changed   9 -> 10 bytes\n"
    "0x06000003  Texture              removed   13 bytes\n"
    "0x06000004  Texture              added     11 bytes\n"
    "0x06000005  Texture              metadata  compression\n"
    "0x06000006  Texture              metadata  compression\n"
    "0x06000007  Texture              metadata  timestamp, version\n"
    "0x06000008  Texture              metadata  flags\n"
    "0x23000001  StringTable          changed   149 -> 151 bytes\n"
    "0x23000003  StringTable          removed   46 bytes\n"
    "0x23000004  StringTable          added     46 bytes\n";

const char* const kKeyLines =
    "0x23000001/0x00000011\n"
    "-\"Old text\"\n"
    "+\"New text\"\n"
    "0x23000001/0x00000012\n"
    "-\"Gone\"\n"
    "0x23000001/0x00000013\n"
    "+\"Fresh\"\n"
    "0x23000001/0x00000014\n"
    "-\"Vars\"\n"
    "-variables 0x00000001\n"
    "+\"Vars\"\n"
    "+variables 0x00000002\n"
    "0x23000001/0x00000015\n"
    "-\"A\"\n"
    "-\"B\"\n"
    "+\"A\"\n"
    "+\"b\"\n"
    "0x23000003/0x00000030\n"
    "-\"Old table\"\n"
    "0x23000004/0x00000040\n"
    "+\"New table\"\n";

const char* const kFileSummary = "10 files differ: 2 added, 2 removed, 2 changed, 4 metadata only";

}  // namespace

TEST_CASE("ostrel-dat tool: diff --json reports exactly the files and keys that differ") {
  const DiffPair pair;
  const ToolRun run = pair.run({"--json"});
  INFO(run.err);
  REQUIRE(run.status == 1);
  CHECK(run.err.empty());
  const auto diff = nlohmann::json::parse(run.out);
  CHECK(diff["equal"] == false);
  CHECK(diff["problems"].empty());

  using FileRow = std::tuple<std::string, std::string, std::vector<std::string>>;
  std::vector<FileRow> files;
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
                     {"0x23000001", "changed", {}},
                     {"0x23000003", "removed", {}},
                     {"0x23000004", "added", {}},
                 });

  using KeyRow = std::tuple<std::string, std::string, std::string, nlohmann::json, nlohmann::json>;
  std::vector<KeyRow> keys;
  for (const auto& k : diff["strings"])
    keys.emplace_back(k["table_hex"], k["key_hex"], k["change"], k["old"], k["new"]);
  using L = nlohmann::json;
  CHECK(keys == std::vector<KeyRow>{
                    {"0x23000001", "0x00000011", "changed", L{"Old text"}, L{"New text"}},
                    {"0x23000001", "0x00000012", "removed", L{"Gone"}, L::array()},
                    {"0x23000001", "0x00000013", "added", L::array(), L{"Fresh"}},
                    {"0x23000001", "0x00000014", "changed", L{"Vars"}, L{"Vars"}},
                    {"0x23000001", "0x00000015", "changed", L{"A", "B"}, L{"A", "b"}},
                    {"0x23000003", "0x00000030", "removed", L{"Old table"}, L::array()},
                    {"0x23000004", "0x00000040", "added", L::array(), L{"New table"}},
                });
  CHECK(diff["strings"][3]["old_variables"] == L{1});
  CHECK(diff["strings"][3]["new_variables"] == L{2});

  // Sizes are of the content; the side a file lacks is null.
  const auto& added = diff["files"][2];
  CHECK(added["old_size"].is_null());
  CHECK(added["old_hash"].is_null());
  CHECK(added["new_size"] == 11);
  const auto& recompressed = diff["files"][3];
  CHECK(recompressed["old_size"] == 24);
  CHECK(recompressed["new_size"] == 24);
  CHECK(recompressed["old_stored_size"] != recompressed["new_stored_size"]);
  CHECK(recompressed["old_hash"] == recompressed["new_hash"]);
  CHECK(diff["summary"] == nlohmann::json::parse(R"({"added": 2, "removed": 2, "changed": 2,
      "metadata": 4, "keys_added": 2, "keys_removed": 2, "keys_changed": 3})"));
}

TEST_CASE("ostrel-dat tool: diff prints file lines, then texts as -/+ lines, then a summary") {
  const DiffPair pair;
  auto [args, expected] = GENERATE(table<std::vector<std::string>, std::string>({
      {std::vector<std::string>{}, std::string(kFileLines) + "\n" + kKeyLines + "\n" +
                                       kFileSummary +
                                       "; 7 string keys differ: 2 added, 2 removed, 3 changed\n"},
      {{"--stat"}, std::string(kFileLines) + "\n" + kFileSummary + "\n"},
      {{"--type", "Model", "--type", "stringtable", "--stat"},
       "0x23000001  StringTable          changed   149 -> 151 bytes\n"
       "0x23000003  StringTable          removed   46 bytes\n"
       "0x23000004  StringTable          added     46 bytes\n"
       "\n"
       "3 files differ: 1 added, 1 removed, 1 changed, 0 metadata only\n"},
  }));
  CAPTURE(args);
  const ToolRun run = pair.run(args);
  CHECK(run.status == 1);
  CHECK(run.err.empty());
  CHECK(run.out == expected);
}

TEST_CASE(
    "ostrel-dat tool: diff of equal content prints nothing and exits 0, whatever the layout") {
  // The same files in a tree of another shape, so at other offsets.
  auto respaced = diff_old_spec();
  respaced.max_entries_per_node = 2;
  const fixture::TempFile old_archive(fixture::build_archive(diff_old_spec()).bytes);
  const fixture::TempFile same(fixture::build_archive(respaced).bytes);

  const bool respaced_copy = GENERATE(false, true);
  CAPTURE(respaced_copy);
  const std::string other = (respaced_copy ? same : old_archive).path().string();
  std::vector<std::string> args{"diff", old_archive.path().string(), other};
  const ToolRun run = run_tool(args);
  CHECK(run.status == 0);
  CHECK(run.out.empty());
  CHECK(run.err.empty());
  args.push_back("--json");
  const ToolRun json = run_tool(args);
  CHECK(json.status == 0);
  const auto doc = nlohmann::json::parse(json.out);
  CHECK(doc["equal"] == true);
  CHECK(doc["files"].empty());
}

TEST_CASE("ostrel-dat tool: diff exits 2 when an archive or a file cannot be read") {
  const fixture::TempFile good(fixture::build_archive(diff_old_spec()).bytes);
  const fixture::TempFile damaged(damaged_archive());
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
  if (!extra.empty()) args.push_back(extra);
  CAPTURE(args);
  const ToolRun run = run_tool(args);
  CHECK(run.status == 2);
  CHECK_THAT(run.err, Catch::Contains(message));
}

TEST_CASE("ostrel-dat tool: diff gives the same report on one thread and on many") {
  const fixture::TempFile old_archive(many_files_archive(150));
  const fixture::TempFile new_archive(many_files_archive(190));
  const std::vector<std::string> args{"diff", old_archive.path().string(),
                                      new_archive.path().string(), "--json"};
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
  CHECK(doc["summary"]["changed"] == 0);
  for (const char* jobs : {"3", "8"}) {
    CAPTURE(jobs);
    const ToolRun many = with_jobs(jobs);
    CHECK(many.status == one.status);
    CHECK(many.out == one.out);
    CHECK(many.err == one.err);
  }
}

}  // namespace ostrel_dat::tool_test
