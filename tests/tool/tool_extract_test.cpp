// extract: the layout of what it writes, and that it neither leaves the
// output directory nor overwrites anything without --force.
#include <catch2/catch.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <atomic>
#include <string>

#include "support/fixture.hpp"
#include "tool_archives.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A missing or unreadable file gives an empty string rather
// than an exception, so a check on it fails by its content.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file and link under `dir`, relative to it.
std::set<std::string> tree(const fs::path& dir) {
  // Sorted, so that two trees compare equal regardless of the order in which the directory lists
  // its entries. `dir` must exist, or the iterator throws.
  std::set<std::string> out;
  // By default, recursive_directory_iterator does not descend into a link to a directory. A
  // planted link therefore shows up as one entry, and nothing behind it is listed.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // is_directory follows links, so a link to a directory would be dropped without the is_symlink
    // test. Links to files are kept because they are not directories.
    if (!e.is_directory() || e.is_symlink()) out.insert(fs::relative(e.path(), dir).string());
  }
  return out;
}

// Members initialize in declaration order, so `out` and `path` are derived from an archive that
// already exists. `out` lies beside the archive in its temporary directory and is not created
// here; extract must create it.
struct Workspace {
  // Built from healthy_spec: five files of three types, as the first test lists.
  fixture::TempFile archive{fixture::build_archive(healthy_spec()).bytes};
  fs::path out = archive.dir() / "out";
  std::string path = archive.path().string();
};

}  // namespace

// With no selectors, every file is written, and the run prints one summary line to stdout and
// nothing to stderr.
TEST_CASE("ostrel-dat tool: extract writes DIR/<TypeName>/<ID>.bin") {
  Workspace w;
  const ToolRun run = run_tool({"extract", w.path, w.out.string()});
  CHECK(run.status == 0);
  CHECK(run.err.empty());
  CHECK(run.out == "Extracted 5 of 5 files to " + w.out.string() + "\n");
  // Each file goes to a folder named after its type, as an ID of eight upper-case hex digits
  // without "0x".
  CHECK(tree(w.out) == std::set<std::string>{"Model/01000001.bin", "Texture/0600001F.bin",
                                             "Texture/06000020.bin", "StringTable/23000001.bin",
                                             "StringTable/2300000A.bin"});
  CHECK(read_file(w.out / "Texture/06000020.bin") == "compressed texel");
  // A file whose content is empty is still written, as a zero-length file.
  CHECK(read_file(w.out / "Model/01000001.bin").empty());
}

TEST_CASE("ostrel-dat tool: extract selects by ID and by type") {
  Workspace w;
  // Selectors add up. In the third row the type matches regardless of case ("model" gives Model),
  // and "#100663328" is decimal for 0x06000020, so the two IDs name one file, which is written
  // once.
  auto [args, files] = GENERATE(table<std::vector<std::string>, std::set<std::string>>({
      {{"0x0600001F"}, {"Texture/0600001F.bin"}},
      {{"--type", "StringTable"}, {"StringTable/23000001.bin", "StringTable/2300000A.bin"}},
      {{"--type", "model", "#100663328", "0x06000020"},
       {"Model/01000001.bin", "Texture/06000020.bin"}},
  }));
  CAPTURE(args);
  std::vector<std::string> full{"extract", w.path, w.out.string()};
  full.insert(full.end(), args.begin(), args.end());
  const ToolRun run = run_tool(full);
  CHECK(run.status == 0);
  CHECK(tree(w.out) == files);
  // The count is of selected files, for example "Extracted 2 of 2 files" for the StringTable row,
  // not of the five in the archive.
  CHECK_THAT(run.out, Catch::StartsWith("Extracted " + std::to_string(files.size()) + " of " +
                                        std::to_string(files.size()) + " files"));
}

TEST_CASE("ostrel-dat tool: extract over existing files: refused, skipped or replaced") {
  // `kept` means the planted 0600001F still holds "keep me", so only one of the two textures was
  // written. Without a flag the run still writes the other texture but exits 2.
  auto [flags, status, summary, kept] =
      GENERATE(table<std::vector<std::string>, int, std::string, bool>({
          {{}, 2, "; 1 was there already, not overwritten (use --skip-existing or --force)", true},
          {{"--skip-existing"}, 0, "; 1 was there already, skipped", true},
          {{"-n"}, 0, "; 1 was there already, skipped", true},
          {{"--force"}, 0, "", false},
      }));
  CAPTURE(flags);
  Workspace w;
  fs::create_directories(w.out / "Texture");
  // Plants a file where the first of the two textures would go.
  fixture::write_file(w.out / "Texture/0600001F.bin", bytes_of("keep me"));

  std::vector<std::string> args{"extract", w.path, w.out.string(), "--type", "Texture"};
  args.insert(args.end(), flags.begin(), flags.end());
  const ToolRun run = run_tool(args);
  CHECK(run.status == status);
  // One summary line, no message per file.
  CHECK(run.err.empty());
  // With --skip-existing, for example, the line reads "Extracted 1 of 2 files to <out>; 1 was
  // there already, skipped".
  CHECK(run.out == "Extracted " + std::string(kept ? "1" : "2") + " of 2 files to " +
                       w.out.string() + summary + "\n");
  CHECK((read_file(w.out / "Texture/0600001F.bin") == "keep me") == kept);
  // The texture that had no file in the way is written in every row, including the refused one.
  CHECK(read_file(w.out / "Texture/06000020.bin") == "compressed texel");
}

TEST_CASE("ostrel-dat tool: extract --skip-existing conflicts with --force") {
  Workspace w;
  // The short forms -n and -f are checked here, and the refusal goes to stderr with the tool's
  // prefix.
  const ToolRun run = run_tool({"extract", w.path, w.out.string(), "-n", "-f"});
  CHECK(run.status == 2);
  CHECK_THAT(run.err, Catch::StartsWith("ostrel-dat: ") && Catch::Contains("excludes"));
}

TEST_CASE("ostrel-dat tool: extract reports a file the archive cannot give and goes on") {
  const fixture::TempFile archive(damaged_archive());
  const fs::path out = archive.dir() / "out";
  // damaged_archive holds six files, and the chain of 0x06000001 is broken.
  const ToolRun run = run_tool({"extract", archive.path().string(), out.string()});
  // A file that cannot be read gives status 1, not 2. The other five files are still written.
  CHECK(run.status == 1);
  CHECK(run.err == "ostrel-dat: 0x06000001: IO error: unexpected end of file\n");
  CHECK(run.out == "Extracted 5 of 6 files to " + out.string() + "; 1 could not be read\n");
}

TEST_CASE("ostrel-dat tool: extract names a DIR it cannot create once") {
  Workspace w;
  // `out` is made a regular file, so neither it nor a path below it can be a directory.
  fixture::write_file(w.out, bytes_of("a file"));
  // With "" the target is the file itself; with "sub" it is a path inside that file. Both give the
  // same one-line error naming the target, and print no summary.
  const fs::path dir = GENERATE(as<std::string>(), "", "sub");
  const fs::path target = dir.empty() ? w.out : w.out / dir;
  const ToolRun run = run_tool({"extract", w.path, target.string()});
  CHECK(run.status == 2);
  CHECK(run.err == "ostrel-dat: cannot create " + target.string() + ": Not a directory\n");
  CHECK(run.out.empty());
}

TEST_CASE("ostrel-dat tool: a failed write stops extract and leaves no file behind") {
  Workspace w;
  // Files go in ID order: the empty model fits, the 100-byte texture does not.
  const ToolRun run = run_tool({"extract", w.path, w.out.string()}, {.file_size_limit = 50});
  CHECK(run.status == 2);
  CHECK(run.err == "ostrel-dat: cannot write " + (w.out / "Texture/0600001F.bin").string() +
                       ": File too large; extraction stopped\n");
  CHECK(run.out == "Extracted 1 of 5 files to " + w.out.string() + "; stopped after a write error\n");
  // The partly written texture has been removed, so only the model remains.
  CHECK(tree(w.out) == std::set<std::string>{"Model/01000001.bin"});
  // Nothing from the failed run passes for an extracted file.
  const ToolRun again = run_tool({"extract", w.path, w.out.string(), "--skip-existing"});
  CHECK(again.status == 0);
  CHECK(read_file(w.out / "Texture/0600001F.bin").size() == 100);
  CHECK(again.out == "Extracted 4 of 5 files to " + w.out.string() +
                         "; 1 was there already, skipped\n");
}

// Catch2 runs the test case from the top for each SECTION. Every section therefore gets a fresh
// Workspace and a fresh outside/victim, and the two checks at the end run after each section.
TEST_CASE("ostrel-dat tool: extract writes nothing outside DIR") {
  Workspace w;
  const fs::path outside = w.archive.dir() / "outside";
  fs::create_directories(outside);
  fs::create_directories(w.out / "StringTable");
  fixture::write_file(outside / "victim", bytes_of("untouched"));

  SECTION("a type folder planted as a link elsewhere is refused") {
    // A link standing in for the Texture folder is refused even with --force. The model, first in
    // ID order, has already been written, and the run then stops.
    fs::create_directory_symlink(outside, w.out / "Texture");
    const ToolRun run = run_tool({"extract", w.path, w.out.string(), "--force"});
    CHECK(run.status == 2);
    CHECK(run.err == "ostrel-dat: cannot use " + (w.out / "Texture").string() +
                         ": Not a directory; extraction stopped\n");
    CHECK_THAT(run.out, Catch::Contains("Extracted 1 of 5 files") &&
                            Catch::Contains("stopped after a write error"));
  }
  SECTION("a link planted where a file goes is not followed, even with --force") {
    // Without --force the link counts as an existing file, so the run refuses it with status 2.
    // With --force it is replaced by a regular file, and the victim it pointed at stays as it was.
    fs::create_symlink(outside / "victim", w.out / "StringTable/2300000A.bin");
    const ToolRun kept = run_tool({"extract", w.path, w.out.string(), "0x2300000A"});
    CHECK(kept.status == 2);
    const ToolRun forced = run_tool({"extract", w.path, w.out.string(), "0x2300000A", "--force"});
    CHECK(forced.status == 0);
    CHECK_FALSE(fs::is_symlink(w.out / "StringTable/2300000A.bin"));
  }
  SECTION("an ID that looks like a path is not an ID") {
    // A path-like argument is rejected as an ID before anything is written.
    const ToolRun run = run_tool({"extract", w.path, w.out.string(), "../outside/victim"});
    CHECK(run.status == 2);
    CHECK_THAT(run.err, Catch::Contains("invalid file ID"));
  }
  // After every section, `outside` holds only the victim, with its content unchanged.
  CHECK(tree(outside) == std::set<std::string>{"victim"});
  CHECK(read_file(outside / "victim") == "untouched");
}

TEST_CASE("ostrel-dat tool: extract writes nothing outside DIR while a folder is swapped for a link") {
  const fixture::TempFile archive(many_files_archive(300));
  const fs::path out = archive.dir() / "out";
  const fs::path outside = archive.dir() / "outside";
  fs::create_directories(out / "StringTable");
  fs::create_directories(outside);

  // Swaps out/StringTable for a link to `outside` and back, as fast as it can.
  std::atomic<bool> stop{false};
  // Errors are ignored through `ec`, since extract may be creating entries in `out` at the same
  // moments. Each pass briefly puts a link to `outside` in place of StringTable, then restores the
  // real folder.
  std::jthread swapper([&] {
    std::error_code ec;
    while (!stop.load()) {
      fs::rename(out / "StringTable", out / "held", ec);
      fs::create_directory_symlink(outside, out / "StringTable", ec);
      std::this_thread::yield();
      fs::remove(out / "StringTable", ec);
      fs::rename(out / "held", out / "StringTable", ec);
    }
  });
  // Six runs give the race more chances to hit. Their output varies from round to round, so only
  // the status is checked.
  for (int round = 0; round < 6; ++round) {
    const ToolRun run = run_tool({"extract", archive.path().string(), out.string(), "--force"});
    CAPTURE(round, run.err);
    CHECK(run.status >= 1);  // the broken chains at least; a refused folder stops it
  }
  // Stops the swapper and joins it before `outside` is inspected, so no swap is still in progress
  // during the check.
  stop = true;
  swapper.join();
  // Not one file from any round landed through the link.
  CHECK(tree(outside).empty());
}

}  // namespace ostrel_dat::tool_test
