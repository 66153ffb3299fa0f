// Damaged and hostile archives through the mount: a file the archive cannot
// give reads as EIO (found by stat, open or read, whichever meets the
// damage first) with one message naming it, its neighbours read as the
// library gives them, and the daemon lives on to unmount cleanly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <catch2/catch.hpp>
#include <algorithm>
#include <functional>
#include <sstream>

#include "mount_tool.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "support/fixture.hpp"
#include "tool/tool_archives.hpp"

namespace ostrel_dat::mount_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// 0 when the file reads to its end; else the errno of the step that failed.
int read_error(const std::filesystem::path& path, Bytes* out = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  std::uint8_t buffer[4096];
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) error = errno;
    if (n <= 0) break;
    if (out) out->insert(out->end(), buffer, buffer + n);
  }
  ::close(fd);
  return error;
}

// Archives of one damaged file beside an intact one, written by hand.
Bytes one_leaf(const std::function<std::uint32_t(fixture::ArchiveImage&)>& damaged_offset,
               std::uint32_t damaged_flags, std::uint32_t damaged_size) {
  fixture::ArchiveImage image(64);
  const Bytes intact = tool_test::bytes_of("an intact neighbour, longer than one block of sixty");
  const std::uint32_t good = image.append_chain(intact);
  const std::uint32_t bad = damaged_offset(image);
  fixture::NodeSpec leaf;
  leaf.entries.push_back({.bit_flags = damaged_flags, .id = 0x06000001, .offset = bad,
                          .size = damaged_size});
  leaf.entries.push_back({.id = 0x06000002, .offset = good,
                          .size = static_cast<std::uint32_t>(intact.size())});
  image.header().root_offset = image.append_node(leaf);
  return image.bytes();
}

Bytes looping_chain() {
  return one_leaf(
      [](fixture::ArchiveImage& image) {
        const std::uint32_t chain = image.append_chain(Bytes(200, 'a'));
        image.patch_u32(image.link_offset(chain, 2), chain);  // the third block leads back
        return chain;
      },
      0, 200);
}

Bytes compressed_past_end() {
  return one_leaf([](fixture::ArchiveImage&) { return 0xFFFFFF00U; }, 1, 100);
}

Bytes table_that_is_not_one() {
  fixture::ArchiveSpec spec;
  spec.files = {{0x23000001, tool_test::bytes_of("not a table"), false, 0, 0, 0},
                {0x2300000A, fixture::encode_string_table(tool_test::keys_table(0x2300000A)),
                 true, 0, 0, 0}};
  return fixture::build_archive(spec).bytes;
}

struct Row {
  const char* name;
  std::function<Bytes()> archive;
  std::vector<std::string> options;
  std::vector<std::pair<std::string, std::string>> failing;  // path, id as messages name it
  std::vector<std::string> readable;
};

}  // namespace

TEST_CASE("ostrel-dat mount: a damaged file reads as EIO, its neighbours as the library gives them") {
  const Row row = GENERATE(values<Row>({
      {"a first link past the end, and an expansion shorter than declared",
       tool_test::damaged_archive,
       {},
       {{"Texture/06000001.bin", "0x06000001"}, {"Texture/06000002.bin", "0x06000002"}},
       {"Texture/06000003.bin", "StringTable/23000002.bin", "StringTable/2300000A.bin"}},
      {"a chain that comes back to one of its blocks",
       looping_chain,
       {},
       {{"Texture/06000001.bin", "0x06000001"}},
       {"Texture/06000002.bin"}},
      {"a compressed file that starts past the end, so its size cannot be read",
       compressed_past_end,
       {},
       {{"Texture/06000001.bin", "0x06000001"}},
       {"Texture/06000002.bin"}},
      {"a string table that is no table, with --texts",
       table_that_is_not_one,
       {"--texts"},
       {{"StringTable/23000001.tsv", "0x23000001"}},
       {"StringTable/23000001.bin", "StringTable/2300000A.bin", "StringTable/2300000A.tsv"}},
  }));
  CAPTURE(row.name);
  const fixture::TempFile archive(row.archive());
  auto db = DatDatabase::open(archive.path());
  REQUIRE(db);
  std::vector<std::string> args = row.options;
  args.push_back(archive.path().string());
  MountProcess mount(OSTREL_DAT_TOOL, args);

  for (const auto& [path, id] : row.failing) {
    CAPTURE(path);
    CHECK(read_error(mount / path) == EIO);
  }
  for (const std::string& path : row.readable) {
    CAPTURE(path);
    Bytes bytes;
    CHECK(read_error(mount / path, &bytes) == 0);
    if (path.ends_with(".bin")) {
      const auto id = static_cast<std::uint32_t>(
          std::stoul(std::filesystem::path(path).stem().string(), nullptr, 16));
      CHECK(bytes == *db->get_file(id));
    }
  }
  // The daemon survived: it still answers, then unmounts on request.
  CHECK(std::filesystem::exists(mount / "archive.json"));
  CHECK(mount.stop() == 0);
  CHECK_FALSE(is_mount_point(mount.dir()));

  // One line per failing file, naming the archive and the identifier.
  std::istringstream lines(mount.errors());
  std::vector<std::string> messages;
  for (std::string line; std::getline(lines, line);) messages.push_back(line);
  CAPTURE(mount.errors());
  REQUIRE(messages.size() == row.failing.size());
  for (const auto& [path, id] : row.failing) {
    const std::string start = "ostrel-dat: " + archive.path().string() + ": " + id + ": ";
    CHECK(std::any_of(messages.begin(), messages.end(),
                      [&](const std::string& m) { return m.starts_with(start); }));
  }
}

}  // namespace ostrel_dat::mount_test
