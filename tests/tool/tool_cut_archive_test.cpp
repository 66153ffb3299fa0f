// An archive cut short, as a download or a copy that stopped leaves it,
// through the commands that read many files: each says once that the
// archive is shorter than its header says, shows the first files that fail
// and counts the rest, instead of a line per file.
#include <catch2/catch.hpp>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ostrel_dat/hex.hpp"
#include "support/fixture.hpp"
#include "tool_archives.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {
namespace {

constexpr std::uint32_t kTables = 25;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

}  // namespace

TEST_CASE("ostrel-dat tool: a cut archive is named once, and its failing files are counted") {
  fixture::ArchiveSpec spec;
  for (std::uint32_t i = 1; i <= kTables; ++i)
    spec.files.push_back(
        {0x23000000 + i, fixture::encode_string_table(keys_table(0x23000000 + i))});
  auto built = fixture::build_archive(spec);
  // The directory comes first: cut where the files begin, every file fails.
  std::uint32_t first_file = built.header.file_size;
  for (const auto& [id, entry] : built.entries)
    first_file = std::min(first_file, entry.offset);
  built.bytes.resize(first_file);
  const fixture::TempFile cut(built.bytes);
  const std::string path = cut.path().string();
  const std::string note = "ostrel-dat: " + path +
                           ": the archive is shorter than its header says (" +
                           std::to_string(first_file) + " bytes, header says " +
                           std::to_string(built.header.file_size) + ")";
  const std::string eof = ": IO error: unexpected end of file";

  const std::string command = GENERATE("strings", "grep", "extract");
  const std::string out_dir = (cut.dir() / "out").string();
  // The arguments, the status, how each file's line starts and the last line.
  std::vector<std::string> args = {command, path};
  int status = 1;
  std::string prefix = "ostrel-dat: ";
  std::string count = "ostrel-dat: " + path + ": 25 of 25 string tables could not be read";
  if (command == "grep") {
    args = {command, "Left", path};
    status = 2;
    prefix = "ostrel-dat: " + path + ": ";
    count = "ostrel-dat: " + path + ": 25 files could not be searched";
  } else if (command == "extract") {
    args.push_back(out_dir);
    count = prefix + "15 more files" + eof;  // the count is on standard output
  }
  CAPTURE(args);
  const ToolRun run = run_tool(args);
  CHECK(run.status == status);
  const auto err = lines_of(run.err);
  REQUIRE(err.size() >= 12);
  CHECK(err[0] == note);
  for (std::uint32_t i = 1; i <= 10; ++i)
    CHECK(err[i] == prefix + hex_id(0x23000000 + i) + eof);
  CHECK(err[11] == prefix + "15 more files" + eof);
  CHECK(err.back() == count);
  CHECK(err.size() == (command == "extract" ? 12U : 13U));
  if (command == "extract") {
    CHECK(run.out == "Extracted 0 of 25 files to " + out_dir + "; 25 could not be read\n");
  }
}

}  // namespace ostrel_dat::tool_test
