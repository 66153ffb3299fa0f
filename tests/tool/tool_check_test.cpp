// check on damaged archives: every problem reported, status 1, and the same
// report whatever the number of threads.
#include <catch2/catch.hpp>
#include <string>

#include "support/fixture.hpp"
#include "tool_archives.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {

TEST_CASE("ostrel-dat tool: check reports every damaged file and exits with status 1") {
  const fixture::TempFile archive(damaged_archive());
  const ToolRun run = run_tool({"check", archive.path().string()});
  // Status 1 means problems were found; they go to standard output, and standard error stays
  // empty.
  CHECK(run.status == 1);
  CHECK(run.err.empty());
  // One line per damaged file in ID order, then a summary: 3 compressed files plus 3 string tables
  // make the 6 files checked.
  CHECK(run.out ==
        "0x06000001  Texture  chain: IO error: unexpected end of file\n"
        "0x06000002  Texture  expansion: expands to 10 of the 20 bytes it declares\n"
        "0x23000002  StringTable  string table: parser stopped at 80 of 81 bytes\n"
        "0x23000004  StringTable  string table: names itself 0x23000005 instead of its own ID\n"
        "Checked 6 files: 3 compressed, 3 string tables (language 1: 3); "
        "4 problems in 4 files\n");
}

TEST_CASE("ostrel-dat tool: check gives the same report on one thread and on many") {
  const fixture::TempFile archive(many_files_archive(400));
  const std::string path = archive.path().string();
  const ToolRun one = run_tool({"check", path, "--jobs", "1"});
  REQUIRE(one.status == 1);
  // The one-thread report must hold both kinds of damage, or the comparisons below could pass on
  // reports with nothing in them.
  CHECK_THAT(one.out, Catch::Contains("chain: IO error") && Catch::Contains("parser stopped at"));
  for (const char* jobs : {"2", "8"}) {
    const ToolRun many = run_tool({"check", path, "--jobs", jobs});
    CHECK(many.status == 1);
    // The text report must be byte for byte the one-thread report, so its order cannot depend on
    // which thread finishes first.
    CHECK(many.out == one.out);
    // The short -j spelling and the JSON report are held to the same rule.
    const ToolRun many_json = run_tool({"check", path, "--json", "-j", jobs});
    CHECK(many_json.out == run_tool({"check", path, "--json", "-j", "1"}).out);
  }
}

TEST_CASE("ostrel-dat tool: other subcommands report a damaged file with status 1") {
  const fixture::TempFile archive(damaged_archive());
  auto [command, id, message] = GENERATE(table<std::string, std::string, std::string>({
      {"cat", "0x06000001", "0x06000001: IO error: unexpected end of file"},
      {"strings", "0x06000002", "0x06000002: not a readable string table"},
  }));
  CAPTURE(command, id);
  // --force: 0x06000002 is a texture, read as a string table on request.
  const ToolRun run = run_tool({command, archive.path().string(), id, "--force"});
  // Status 1 for the damaged file with nothing on standard output; the message on standard error
  // names the file's ID.
  CHECK(run.status == 1);
  CHECK(run.out.empty());
  CHECK_THAT(run.err, Catch::Contains(message));
}

}  // namespace ostrel_dat::tool_test
