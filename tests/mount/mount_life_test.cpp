// The mount's life: it refuses a busy mount point, one left by a killed
// daemon, archives whose folders could not be told apart and an archive
// that cannot be opened before mounting anything, and it leaves no mount
// behind on SIGTERM or fusermount3 -u.
#include <signal.h>

#include <catch2/catch.hpp>
#include <cstdlib>
#include <string>
#include <vector>

#include "mount_tool.hpp"
#include "support/fixture.hpp"
#include "tool/tool_archives.hpp"
#include "tool/tool_runner.hpp"

namespace ostrel_dat::mount_test {
namespace {

namespace fs = std::filesystem;

fixture::TempFile healthy_archive() {
  return fixture::TempFile(fixture::build_archive(tool_test::healthy_spec()).bytes);
}

}  // namespace

TEST_CASE("ostrel-dat mount: SIGTERM and fusermount3 -u end the mount cleanly") {
  const auto archive = healthy_archive();
  MountProcess mount(OSTREL_DAT_TOOL, {archive.path().string()});
  REQUIRE(fs::exists(mount / "Texture/0600001F.bin"));
  SECTION("SIGTERM") { CHECK(mount.stop() == 0); }
  SECTION("fusermount3 -u") {
    const std::string command = "fusermount3 -u '" + mount.dir().string() + "'";
    REQUIRE(std::system(command.c_str()) == 0);
    // The daemon ends by itself once its mount is gone.
    CHECK(mount.wait() == 0);
  }
  CHECK_FALSE(is_mount_point(mount.dir()));
  CHECK(mount.errors().empty());
}

TEST_CASE("ostrel-dat mount: a busy mount point is refused, the first mount stays") {
  const auto archive = healthy_archive();
  MountProcess mount(OSTREL_DAT_TOOL, {archive.path().string()});
  const auto second = tool_test::run_tool({"mount", archive.path().string(), mount.dir().string()});
  CHECK(second.status == 2);
  CHECK(second.err == "ostrel-dat: " + mount.dir().string() +
                          ": something is mounted there already; unmount it first (fusermount3 "
                          "-u for a FUSE mount)\n");
  CHECK(fs::exists(mount / "archive.json"));
  CHECK(mount.stop() == 0);
  CHECK_FALSE(is_mount_point(mount.dir()));
}

TEST_CASE("ostrel-dat mount: a mount whose daemon was killed is named, with its remedy") {
  const auto archive = healthy_archive();
  MountProcess mount(OSTREL_DAT_TOOL, {archive.path().string()});
  // Its root's attributes are now in the kernel's cache, as after any ls.
  REQUIRE(fs::is_directory(mount.dir()));
  REQUIRE(::kill(mount.pid(), SIGKILL) == 0);
  CHECK(mount.wait() == 128 + SIGKILL);
  REQUIRE(is_mount_point(mount.dir()));
  const auto again = tool_test::run_tool({"mount", archive.path().string(), mount.dir().string()});
  CHECK(again.status == 2);
  CHECK(again.err == "ostrel-dat: " + mount.dir().string() +
                         ": a mount whose daemon is gone; unmount it with fusermount3 -u\n");
  const std::string command = "fusermount3 -u '" + mount.dir().string() + "'";
  CHECK(std::system(command.c_str()) == 0);
  CHECK_FALSE(is_mount_point(mount.dir()));
}

TEST_CASE("ostrel-dat mount: archives whose folders no path could reach apart are refused") {
  // Archives by their names in one scratch folder, each a copy of one
  // healthy archive; the message names the second of the row.
  struct Row {
    std::string first;
    std::string second;
    std::string folder;
    std::string why;
  };
  const std::string another = ", like another archive's (or archive.json); mount them apart";
  const std::string unreachable = ", which no path reaches; mount it alone or under another name";
  const Row row = GENERATE_COPY(values<Row>({
      {"a.dat", "other/a.dat", "a", another},
      {"a.dat", "archive.json.dat", "archive.json", another},
      {"a.dat", "..dat", ".", unreachable},
      {"a.dat", "...dat", "..", unreachable},
  }));
  CAPTURE(row.second);
  const auto archive = healthy_archive();
  const fs::path dir = archive.dir();
  fs::create_directories(dir / "other");
  for (const std::string& name : {row.first, row.second})
    fs::copy_file(archive.path(), dir / name, fs::copy_options::overwrite_existing);
  const fs::path point = dir / "mnt";
  fs::create_directories(point);
  const auto run = tool_test::run_tool(
      {"mount", (dir / row.first).string(), (dir / row.second).string(), point.string()});
  CHECK(run.status == 2);
  CHECK(run.err == "ostrel-dat: " + (dir / row.second).string() + ": its folder would be named \"" +
                       row.folder + "\"" + row.why + "\n");
  CHECK_FALSE(is_mount_point(point));
  // Should it have mounted after all, the mount must not outlive the test.
  if (is_mount_point(point)) {
    const std::string command = "fusermount3 -u '" + point.string() + "'";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
  }
}

TEST_CASE("ostrel-dat mount: an archive named ..dat fills the mount point when alone") {
  const auto archive = healthy_archive();
  const fs::path dots = archive.dir() / "..dat";
  fs::copy_file(archive.path(), dots);
  MountProcess mount(OSTREL_DAT_TOOL, {dots.string()});
  CHECK(fs::exists(mount / "Texture/0600001F.bin"));
  CHECK(mount.stop() == 0);
}

TEST_CASE("ostrel-dat mount: an archive that cannot be opened stops it as it stops ls") {
  const fixture::TempFile damaged(tool_test::damaged_archive());
  std::vector<std::uint8_t> broken_directory = tool_test::damaged_archive();
  broken_directory.resize(600);  // cuts the directory short
  const fixture::TempFile cut(broken_directory);
  const fixture::TempFile too_short(tool_test::bytes_of("short"));
  const std::string missing = (damaged.dir() / "missing.dat").string();
  // Missing, too short to be an archive, a directory cut short, a folder.
  const std::vector<std::string> paths{missing, too_short.path().string(), cut.path().string(),
                                       damaged.dir().string()};
  const std::string path = paths[GENERATE(range<std::size_t>(0, 4))];
  CAPTURE(path);
  const fs::path point = damaged.dir() / "mnt";
  fs::create_directories(point);
  const auto ls = tool_test::run_tool({"ls", path});
  const auto mount = tool_test::run_tool({"mount", path, point.string()});
  CHECK(ls.status != 0);
  CHECK(mount.status == ls.status);
  CHECK(mount.err == ls.err);
  CHECK_FALSE(is_mount_point(point));
}

}  // namespace ostrel_dat::mount_test
