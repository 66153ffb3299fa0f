// What the tool accepts as ARCHIVE: a regular file that the library opens,
// whatever its header holds. Everything else is refused by every
// subcommand, plainly and at once (a FIFO must not block), and check and
// info say what is wrong with a header that can still be read.
#include <sys/stat.h>

#include <catch2/catch.hpp>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fixture.hpp"
#include "tool_archives.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {
namespace {

namespace fs = std::filesystem;

// Header fields, by their offset in the file.
constexpr std::size_t kMagicAt = 320;
// Fields of the 400-byte header that these tests overwrite.
constexpr std::size_t kBlockSizeAt = 324;
constexpr std::size_t kFileSizeAt = 328;
constexpr std::size_t kRootOffsetAt = 352;

// Overwrites one 32-bit value in an otherwise healthy archive, so that each test damages exactly
// one field.
std::vector<std::uint8_t> healthy_with(std::size_t at, std::uint32_t value) {
  auto bytes = fixture::build_archive(healthy_spec()).bytes;
  fixture::put_u32(bytes, at, value);
  return bytes;
}

// cat needs an ID and extract a directory. The directory is placed under `scratch`, so the end of
// the refusal test can see that it was never created.
std::vector<std::string> with_archive(const std::string& command, const std::string& archive,
                                      const fs::path& scratch) {
  if (command == "cat") return {command, archive, "0x0600001F"};
  if (command == "extract") return {command, archive, (scratch / "out").string()};
  return {command, archive};
}

}  // namespace

TEST_CASE("ostrel-dat tool: every subcommand refuses what is not a .dat archive, status 2") {
  // An empty file that is itself the "empty" case. Its directory holds every other input.
  const fixture::TempFile scratch(std::vector<std::uint8_t>{}, "empty");
  const fs::path dir = scratch.dir();
  fs::create_directory(dir / "folder");
  // Opening a FIFO for reading with no writer would wait, so the FIFO row also proves that no
  // subcommand blocks.
  REQUIRE(::mkfifo((dir / "fifo").c_str(), 0600) == 0);
  // 350 zero bytes: shorter than the header, so the read fails before any field is judged.
  fixture::write_file(dir / "cut", std::vector<std::uint8_t>(350, 0));
  auto healthy = fixture::build_archive(healthy_spec()).bytes;
  // The first 395 bytes of a real archive. Reading fails at version_string, after magic has been
  // read.
  fixture::write_file(dir / "395", std::vector(healthy.begin(), healthy.begin() + 395));
  std::string text;
  // Repeats the text until it reaches at least 2000 bytes, so that it passes the size test and is
  // refused for its magic.
  while (text.size() < 2000)
    text += "# A README\nSome words about archives.\n";
  fixture::write_file(dir / "README.md", bytes_of(text));
  // A root_offset far beyond the end of the file.
  fixture::write_file(dir / "root_outside", healthy_with(kRootOffsetAt, 0x7FFFFF00));

  // The reason, then the library's error.
  auto [name, reason] = GENERATE(table<std::string, std::string>({
      {"folder", "(a directory)\n"},
      {"fifo", "(not a regular file but a FIFO)\n"},
      {"/dev/zero", "(not a regular file but a character device)\n"},
      {"empty",
       "(0 bytes, shorter than the 400-byte header): Binary read error: While parsing field "
       "'magic' in DatHeader: "},
      {"cut", "(350 bytes, shorter than the 400-byte header): Binary read error: "},
      {"395",
       "(395 bytes, shorter than the 400-byte header): Binary read error: While parsing field "
       "'version_string' in DatHeader: "},
      {"README.md", "(magic 0x"},
      {"root_outside", "(root_offset 0x7FFFFF00: outside the "},
  }));
  // /dev/zero is used as it is; every other name lives in the scratch directory.
  const std::string path = name.starts_with('/') ? name : (dir / name).string();
  for (const char* command : {"info", "ls", "cat", "extract", "strings", "check"}) {
    CAPTURE(command, path);
    const ToolRun run = run_tool(with_archive(command, path, dir));
    CHECK(run.status == 2);
    CHECK(run.out.empty());
    // Every refusal starts the same way, followed by the row's reason and then the library's error
    // where there is one.
    CHECK_THAT(run.err, Catch::StartsWith("ostrel-dat: " + path + ": not a .dat archive " +
                                          reason));
  }
  // No extract run created its output directory for any refused input.
  CHECK_FALSE(fs::exists(dir / "out"));
}

TEST_CASE("ostrel-dat tool: check and info report header problems with status 1") {
  // file_size set to 1, which is wrong but leaves the rest readable.
  const fixture::TempFile wrong_size(healthy_with(kFileSizeAt, 1));
  const std::string path = wrong_size.path().string();
  const auto real_size = std::to_string(fs::file_size(path));

  const ToolRun check = run_tool({"check", path});
  CHECK(check.status == 1);
  // check prints one line per header problem, then a summary that counts it as a header problem.
  CHECK(check.out == "header  file_size 1: the file has " + real_size +
                         " bytes\n"
                         "Checked 5 files: 2 compressed, 2 string tables (language 1: 2); "
                         "1 header problem\n");
  const ToolRun info = run_tool({"info", path});
  CHECK(info.status == 1);
  CHECK_THAT(info.out, Catch::Contains("  file_size       1  (problem: the file has " +
                                       real_size + " bytes)\n"));
  // The other subcommands read what they can.
  CHECK(run_tool({"ls", path}).status == 0);

  // Chains whose first block ends them still read with any block size.
  const fixture::TempFile tiny_blocks(healthy_with(kBlockSizeAt, 6));
  const ToolRun tiny = run_tool({"check", tiny_blocks.path().string()});
  CHECK(tiny.status == 1);
  CHECK_THAT(tiny.out, Catch::StartsWith("header  block_size 6: below 8, too small to hold data\n"));

  // Cut inside the directory, which the library reads up to the end of the
  // file or refuses at once as larger than the file: a damaged archive, not
  // an unreadable file, and the header problem may explain why.
  auto built = fixture::build_archive(healthy_spec());
  // Reads the 32-bit value stored at root_offset. Cutting 600 bytes past it ends the file inside
  // data the directory needs, which gives an early end of file. Cutting 100 bytes into the root
  // gives an item larger than what remains.
  const std::uint32_t second_block = fixture::get_u32(built.bytes, built.root_offset);
  auto [cut_at, error] = GENERATE_COPY(table<std::size_t, std::string>({
      {second_block + 600, "IO error: unexpected end of file"},
      {built.root_offset + 100, "Corruption detected: item of 1716 bytes at offset 0x"},
  }));
  // Truncation leaves the header's file_size stale. The error therefore adds "(header: file_size
  // ...: the file has <cut_at> bytes)".
  built.bytes.resize(cut_at);
  const fixture::TempFile cut(built.bytes);
  for (const char* command : {"check", "info", "ls", "strings"}) {
    CAPTURE(command, cut_at);
    const ToolRun run = run_tool({command, cut.path().string()});
    // Status 1 for a damaged archive, unlike the status 2 of an unreadable file.
    CHECK(run.status == 1);
    CHECK(run.out.empty());
    CHECK_THAT(run.err, Catch::Contains(": damaged archive, its directory cannot be read: " +
                                        error) &&
                            Catch::Contains(" (header: file_size ") &&
                            Catch::EndsWith(": the file has " + std::to_string(cut_at) +
                                            " bytes)\n"));
  }
}

TEST_CASE("ostrel-dat tool: an archive of Unknown kind opens, and its magic is a header problem") {
  // The magic is changed from 0x00005442 to 0x00015442, which the tool reads as an archive of
  // Unknown kind.
  const fixture::TempFile unknown(healthy_with(kMagicAt, 0x00015442));
  const std::string path = unknown.path().string();

  const ToolRun info = run_tool({"info", path});
  CHECK(info.status == 1);
  CHECK_THAT(info.out, Catch::Contains("kind        Unknown\n") &&
                           Catch::Contains("  magic           0x00015442  (problem: not "
                                           "0x00005442)\n"));
  const ToolRun check = run_tool({"check", path});
  CHECK(check.status == 1);
  CHECK(check.out ==
        "header  magic 0x00015442: not 0x00005442\n"
        "Checked 5 files: 2 compressed, 2 string tables (language 1: 2); 1 header problem\n");
  // The files read as they would in any other archive.
  CHECK(run_tool({"cat", path, "0x0600001F"}).status == 0);
  CHECK(run_tool({"ls", path}).status == 0);

  // Nothing but zeros: an empty archive of Unknown kind.
  const fixture::TempFile zeros(std::vector<std::uint8_t>(4096, 0));
  const ToolRun empty = run_tool({"info", zeros.path().string()});
  CHECK(empty.status == 1);
  CHECK_THAT(empty.out, Catch::Contains("kind        Unknown\n") &&
                            Catch::Contains("files       0\n"));
}

TEST_CASE("ostrel-dat tool: check and info take several archives, and the worst status wins") {
  const fixture::TempFile healthy(fixture::build_archive(healthy_spec()).bytes);
  const fixture::TempFile damaged(damaged_archive());
  const std::string good = healthy.path().string();
  const std::string bad = damaged.path().string();
  const std::string missing = (healthy.dir() / "missing.dat").string();

  // Each archive's lines are prefixed with its path, and a final tally follows. The status is the
  // worst of the per-archive statuses.
  const ToolRun both = run_tool({"check", good, bad});
  CHECK(both.status == 1);
  CHECK_THAT(both.out,
             Catch::StartsWith(good + ": Checked 5 files: 2 compressed, 2 string tables "
                                      "(language 1: 2); no problems\n" +
                               bad + ": 0x06000001  Texture  chain: IO error") &&
                 Catch::EndsWith(bad + ": Checked 6 files: 3 compressed, 3 string tables "
                                       "(language 1: 3); 4 problems in 4 files\n"
                                       "Checked 2 archives: 1 without problems, 1 with problems\n"));

  // An unreadable archive raises the status to 2 and is counted as "not readable". The others are
  // still checked.
  const ToolRun three = run_tool({"check", good, missing, bad});
  CHECK(three.status == 2);
  CHECK_THAT(three.err, Catch::Contains("missing.dat: No such file or directory"));
  CHECK_THAT(three.out, Catch::EndsWith("Checked 3 archives: 1 without problems, 1 with problems, "
                                        "1 not readable\n"));

  // With --json the output is one array with one report per archive, in argument order.
  const ToolRun json = run_tool({"check", "--json", good, bad});
  CHECK(json.status == 1);
  const auto reports = nlohmann::json::parse(json.out);
  REQUIRE(reports.size() == 2);
  CHECK(reports[0]["ok"] == true);
  CHECK(reports[1]["archive"] == bad);
  CHECK(reports[1]["problems"].size() == 4);

  // The same archive named twice is reported twice, the two reports separated by a blank line.
  const ToolRun info = run_tool({"info", good, good});
  CHECK(info.status == 0);
  CHECK_THAT(info.out, Catch::StartsWith("archive     " + good + "\n") &&
                           Catch::Contains("\n\narchive     " + good + "\n"));
  const auto infos = nlohmann::json::parse(run_tool({"info", "--json", good, good}).out);
  CHECK(infos.size() == 2);
  // A missing archive among those given to info makes the status 2.
  CHECK(run_tool({"info", good, missing}).status == 2);
}

}  // namespace ostrel_dat::tool_test

namespace ostrel_dat::tool_test {

TEST_CASE("ostrel-dat tool: - reads the archive from standard input") {
  const fixture::TempFile archive(fixture::build_archive(healthy_spec()).bytes);
  const fixture::TempFile text(bytes_of(std::string(500, '#')), "notes.txt");
  const std::string path = archive.path().string();

  // Each row names the file fed to standard input. "@" is the archive and "@text" is 500 '#'
  // bytes, which reads as magic 0x23232323 because '#' is 0x23. Any other value is used as a path.
  auto [args, from, status, expected] =
      GENERATE(table<std::vector<std::string>, std::string, int, std::string>({
          {{"cat", "-", "06000020"}, "@", 0, "compressed texel"},
          {{"check", "-"}, "@",  0,
           "Checked 5 files: 2 compressed, 2 string tables (language 1: 2); no problems\n"},
          {{"info", "-"}, "@", 0, "archive     standard input\n"},
          {{"ls", "-"}, "/dev/null", 2,
           "ostrel-dat: standard input: not a .dat archive (0 bytes, shorter than the 400-byte "
           "header): Binary read error: "},
          {{"strings", "-"}, "@text", 2,
           "ostrel-dat: standard input: not a .dat archive (magic 0x23232323: not"},
      }));
  CAPTURE(args, from);
  // Maps the row's source to a real path.
  const std::string input = from == "@" ? path : from == "@text" ? text.path().string() : from;
  const ToolRun run = run_tool(args, {.stdin_file = input});
  CHECK(run.status == status);
  // Success is judged on stdout and failure on stderr, by their starts.
  CHECK_THAT(status == 0 ? run.out : run.err, Catch::StartsWith(expected));
  // The same as from the file.
  if (status == 0 && args[0] != "info") {
    std::vector<std::string> by_path = args;
    by_path[1] = path;
    CHECK(run_tool(by_path).out == run.out);
  }
}

}  // namespace ostrel_dat::tool_test
