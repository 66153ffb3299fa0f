// --json output of info, ls, strings and check, parsed back.
#include <catch2/catch.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "support/fixture.hpp"
#include "tool_archives.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {
namespace {

// Parses standard output as one JSON document. The status is required before parsing, so a failed
// run reports its status and, through INFO, its standard error, rather than a parse exception.
nlohmann::json run_json(const std::vector<std::string>& args, int expected_status = 0) {
  const ToolRun run = run_tool(args);
  INFO(run.err);
  REQUIRE(run.status == expected_status);
  return nlohmann::json::parse(run.out);
}

}  // namespace

TEST_CASE("ostrel-dat tool: info --json gives the header and per-type totals") {
  const fixture::TempFile archive(fixture::build_archive(healthy_spec()).bytes);
  const auto info = run_json({"info", archive.path().string(), "--json"});
  CHECK(info["kind"] == "Local");
  CHECK(info["files"] == 5);
  CHECK(info["block_size"] == 1024);
  CHECK(info["file_size"] == std::filesystem::file_size(archive.path()));
  CHECK(info["header"]["magic"] == 0x5442);
  CHECK(info["header"]["version_string"]["text"] == "");
  CHECK(info["header"]["version_string"]["hex"] == std::string(32, '0'));
  // Index 1 is the Texture row, since the rows come as Model, Texture and StringTable, as the text
  // output of info also shows.
  const auto& texture = info["types"][1];
  CHECK(texture["type"] == "Texture");
  CHECK(texture["files"] == 2);
  // One texture is stored plainly in 100 bytes, and the other is compressed, stored in 22 bytes
  // and expanding to 16. So stored is 122, expanded is 116, and one of the two counts as
  // compressed.
  CHECK(texture["stored_bytes"] == 100 + 22);
  CHECK(texture["expanded_bytes"] == 100 + 16);
  CHECK(texture["compressed"] == 1);
  CHECK(info["total"]["files"] == 5);
}

TEST_CASE("ostrel-dat tool: info shows a version string that is not text in hex") {
  auto bytes = fixture::build_archive(healthy_spec()).bytes;
  // The 0x01 byte is not printable, so the version string cannot be shown as text. JSON gives null
  // and the text output falls back to hex.
  bytes[380] = 'v';
  bytes[381] = 0x01;
  const fixture::TempFile archive(bytes);
  const auto info = run_json({"info", archive.path().string(), "--json"});
  CHECK(info["header"]["version_string"]["text"].is_null());
  // Two hex digits per byte: 'v' is 76 and 0x01 is 01, then zeros fill the rest of the 32 digits,
  // as with the all-zero string above.
  CHECK(info["header"]["version_string"]["hex"] == "7601" + std::string(28, '0'));
  const ToolRun text = run_tool({"info", archive.path().string()});
  CHECK_THAT(text.out, Catch::Contains("  version_string  hex 7601000000"));
}

TEST_CASE("ostrel-dat tool: ls --json lists every entry field by ascending ID") {
  const fixture::TempFile archive(fixture::build_archive(healthy_spec()).bytes);
  const auto files = run_json({"ls", archive.path().string(), "--json"});
  REQUIRE(files.size() == 5);
  std::vector<std::string> ids;
  for (const auto& f : files)
    ids.push_back(f["id_hex"]);
  CHECK(ids == std::vector<std::string>{"0x01000001", "0x0600001F", "0x06000020", "0x23000001",
                                        "0x2300000A"});
  const auto& packed = files[2];
  // files[2] is the compressed texture. Its size is the stored size, 22, not the expanded one,
  // while files[0] carries flags 0x100 and is not compressed.
  CHECK(packed["id"] == 0x06000020);
  CHECK(packed["type"] == "Texture");
  CHECK(packed["size"] == 22);
  CHECK(packed["compressed"] == true);
  CHECK(packed["flags"] == 1);
  CHECK(packed["timestamp"] == 1235);
  CHECK(files[1]["version"] == 1);
  CHECK(files[0]["flags"] == 0x100);
  CHECK(files[0]["compressed"] == false);
}

TEST_CASE("ostrel-dat tool: strings --json carries the texts as UTF-8") {
  const fixture::TempFile archive(fixture::build_archive(healthy_spec()).bytes);
  const auto tables = run_json({"strings", archive.path().string(), "--json"});
  REQUIRE(tables.size() == 2);
  const auto& odd = tables[0];
  CHECK(odd["id_hex"] == "0x23000001");
  CHECK(odd["language"] == 1);
  REQUIRE(odd["entries"].size() == 2);
  CHECK(odd["entries"][0]["key"] == 5);
  CHECK(odd["entries"][0]["strings"].empty());
  const auto& entry = odd["entries"][1];
  CHECK(entry["data_id_hex"] == "0x0600001F");
  // After parsing, the strings hold the raw characters. Newline, tab, quote, backslash, the
  // non-ASCII letters and the ESC byte all arrive unaltered, where the text output prints them
  // escaped.
  CHECK(entry["strings"] ==
        nlohmann::json::array({"line1\nline2\t\"q\" \\ Gr\u00FC\u00DFe \u2713\x1B[2J", "second"}));
  CHECK(entry["variables"] == nlohmann::json::array({1, 0x0600001F}));
  CHECK(entry["var_name_table_worth_packing"] == true);
  CHECK(tables[1]["entries"][1]["strings"] == nlohmann::json::array({"Left Ctrl"}));
}

TEST_CASE("ostrel-dat tool: check --json lists each problem with its ID") {
  const fixture::TempFile archive(damaged_archive());
  // Status 1 marks an archive with problems, apart from status 2 for usage errors, and the JSON
  // report is still written to standard output.
  const auto report = run_json({"check", archive.path().string(), "--json"}, 1);
  CHECK(report["ok"] == false);
  CHECK(report["files"] == 6);
  CHECK(report["compressed"] == 3);
  CHECK(report["string_tables"] == 3);
  CHECK(report["files_with_problems"] == 4);
  CHECK(report["languages"] == nlohmann::json::parse(R"([{"language": 1, "tables": 3}])"));
  std::vector<std::pair<std::string, std::string>> problems;
  // The problems are compared as an ordered list of (ID, check) pairs, so their order in the
  // report matters.
  for (const auto& p : report["problems"])
    problems.emplace_back(p["id_hex"], p["check"]);
  CHECK(problems ==
        std::vector<std::pair<std::string, std::string>>{{"0x06000001", "chain"},
                                                         {"0x06000002", "expansion"},
                                                         {"0x23000002", "string table"},
                                                         {"0x23000004", "string table"}});
}

}  // namespace ostrel_dat::tool_test
