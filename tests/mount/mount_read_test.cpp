// Reads through the mount against the library: every file's bytes, size,
// time and mode, the texts and the summary against the tool's own output,
// slices at chosen and random offsets (block edges, the end, beyond it,
// zero length), and eight threads reading at once. Slices are read with
// O_DIRECT, which FUSE passes through at the offsets and lengths asked for,
// where the page cache would turn them into whole pages from offset 0.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <catch2/catch.hpp>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "file_id.hpp"
#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/archive_files.hpp"
#include "mount_tool.hpp"
#include "support/fixture.hpp"
#include "tool/tool_archives.hpp"
#include "tool/tool_runner.hpp"

namespace ostrel_dat::mount_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes pseudo_random(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(random() % 7);  // compressible
  return out;
}

// Blocks of 64 bytes give 60 bytes of payload each, so that files cross
// many block edges.
constexpr std::uint32_t kPayload = 60;

fixture::ArchiveSpec read_spec() {
  fixture::ArchiveSpec spec;
  spec.block_size = kPayload + 4;
  spec.max_entries_per_node = 3;
  spec.files = {
      {0x01000001, {}, false, 0, 11, 0},
      {0x06000001, pseudo_random(5000, 1), false, 0, 1'300'000'000, 0},
      {0x06000002, pseudo_random(3000, 2), true, 0, 1'300'000'001, 0},
      {0x06000003, tool_test::bytes_of("xy"), false, 1, 0, 0},
      {0x23000001, fixture::encode_string_table(tool_test::keys_table(0x23000001)), true, 0, 5, 0},
      {0x2300000A, fixture::encode_string_table(tool_test::keys_table(0x2300000A)), false, 0, 6, 0},
  };
  return spec;
}

Bytes read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  REQUIRE(fd >= 0);
  Bytes out;
  std::uint8_t buffer[70000];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    REQUIRE(n >= 0);
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  ::close(fd);
  return out;
}

std::string as_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The bytes pread gives at `pos`, or the errno, as text for comparing.
Bytes pread_at(int fd, std::uint64_t pos, std::size_t length) {
  Bytes out(length);
  const ssize_t n = ::pread(fd, out.data(), length, static_cast<off_t>(pos));
  if (n < 0) return tool_test::bytes_of("errno " + std::to_string(errno));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

Bytes slice(const Bytes& bytes, std::uint64_t pos, std::size_t length) {
  if (pos >= bytes.size()) return {};
  const std::size_t n = std::min<std::uint64_t>(length, bytes.size() - pos);
  return {bytes.begin() + static_cast<std::ptrdiff_t>(pos),
          bytes.begin() + static_cast<std::ptrdiff_t>(pos + n)};
}

std::string mount_path(const DatDatabase& db, std::uint32_t id) {
  return std::string(ops::type_name(ops::type_of(db, id))) + "/" + hex8(id) + ".bin";
}

}  // namespace

TEST_CASE("ostrel-dat mount: every file's bytes, size, time and mode are the library's") {
  const fixture::TempFile archive(fixture::build_archive(read_spec()).bytes);
  auto db = DatDatabase::open(archive.path());
  REQUIRE(db);
  MountProcess mount(OSTREL_DAT_TOOL, {"--texts", archive.path().string()});

  std::map<std::string, std::string> expected;  // path -> bytes
  for (const auto& [id, entry] : db->files()) {
    auto bytes = db->get_file(id);
    REQUIRE(bytes);
    expected[mount_path(*db, id)] = as_text(*bytes);
    if (ops::type_of(*db, id) == DatFileType::StringTable) {
      const auto tsv = tool_test::run_tool(
          {"strings", "--format", "tsv", archive.path().string(), hex8(id)});
      REQUIRE(tsv.status == 0);
      expected["StringTable/" + hex8(id) + ".tsv"] = tsv.out;
    }
  }
  const auto info = tool_test::run_tool({"info", "--json", archive.path().string()});
  expected["archive.json"] = info.out;

  std::map<std::string, std::string> seen;
  for (const auto& item : fs::recursive_directory_iterator(mount.dir())) {
    const std::string relative = fs::relative(item.path(), mount.dir()).string();
    CAPTURE(relative);
    struct stat st {};
    REQUIRE(::stat(item.path().c_str(), &st) == 0);
    if (item.is_directory()) {
      CHECK((st.st_mode & 07777) == 0555);
      continue;
    }
    CHECK((st.st_mode & 07777) == 0444);
    const Bytes bytes = read_file(item.path());
    CHECK(static_cast<std::size_t>(st.st_size) == bytes.size());
    seen[relative] = as_text(bytes);
    if (relative.ends_with(".bin")) {
      const auto id = cli::parse_file_id(item.path().stem().string());
      REQUIRE(id);
      CHECK(st.st_mtime == db->files().at(*id).timestamp);
    }
  }
  CHECK(seen == expected);
  const int status = mount.stop();
  INFO(mount.errors());
  CHECK(status == 0);
  CHECK(mount.errors().empty());
}

TEST_CASE("ostrel-dat mount: reads at any offset and length give the library's bytes") {
  const fixture::TempFile archive(fixture::build_archive(read_spec()).bytes);
  auto db = DatDatabase::open(archive.path());
  REQUIRE(db);
  MountProcess mount(OSTREL_DAT_TOOL, {archive.path().string()});

  struct Read {
    std::uint32_t id;
    std::uint64_t pos;
    std::size_t length;
  };
  const std::uint64_t edge = kPayload;
  std::vector<Read> reads{
      {0x06000001, 0, 5000},              // whole stored file
      {0x06000001, edge - 1, 2},          // across one block edge
      {0x06000001, 3 * edge, edge},       // exactly one block
      {0x06000001, 2 * edge - 1, 300},    // across several edges
      {0x06000001, 4990, 100},            // across the end
      {0x06000001, 5000, 10},             // at the end
      {0x06000001, 1'000'000, 10},        // far past the end
      {0x06000001, 100, 0},               // zero length
      {0x06000002, 2999, 5},              // compressed, across the end
      {0x06000002, 1500, 0},
      {0x06000003, 0, 10},                // compressed payload shorter than its size field
      {0x01000001, 0, 10},                // empty
  };
  std::mt19937 random(7);
  for (int i = 0; i < 300; ++i) {
    const std::uint32_t id = i % 2 == 0 ? 0x06000001 : 0x06000002;
    reads.push_back({id, random() % 5200, random() % 700});
  }

  std::map<std::uint32_t, Bytes> files;
  for (std::uint32_t id : {0x06000001U, 0x06000002U, 0x06000003U, 0x01000001U})
    files[id] = *db->get_file(id);

  SECTION("one reader") {
    for (const Read& read : reads) {
      CAPTURE(hex8(read.id), read.pos, read.length);
      const int fd = ::open((mount / mount_path(*db, read.id)).c_str(), O_RDONLY | O_DIRECT);
      REQUIRE(fd >= 0);
      CHECK(pread_at(fd, read.pos, read.length) == slice(files[read.id], read.pos, read.length));
      ::close(fd);
    }
  }
  SECTION("eight readers at once, on a cold mount") {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        std::map<std::uint32_t, int> fds;
        for (auto& [id, bytes] : files)
          fds[id] = ::open((mount / mount_path(*db, id)).c_str(), O_RDONLY | O_DIRECT);
        for (std::size_t i = static_cast<std::size_t>(t); i < reads.size(); i += 3) {
          const Read& read = reads[i];
          if (pread_at(fds[read.id], read.pos, read.length) !=
              slice(files[read.id], read.pos, read.length))
            ++wrong;
        }
        for (auto& [id, fd] : fds) ::close(fd);
      });
    }
    for (auto& thread : threads) thread.join();
    CHECK(wrong == 0);
  }
  const int status = mount.stop();
  INFO(mount.errors());
  CHECK(status == 0);
  CHECK(mount.errors().empty());
}

}  // namespace ostrel_dat::mount_test
