// The mount's reads without the kernel, which trims a read to the size it
// was shown: a read that reaches past a file's end gives the bytes up to
// the end and touches nothing after them, for stored, compressed and texts
// files alike.
#include <sys/stat.h>

#include <catch2/catch.hpp>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mount_files.hpp"
#include "mount_tree.hpp"
#include "mounted_archive.hpp"
#include "support/fixture.hpp"
#include "tool/tool_archives.hpp"

namespace ostrel_dat::mount_test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using cli::mount::ArchiveReads;
using cli::mount::MountedArchive;
using cli::mount::MountFiles;
using cli::mount::MountTree;

Bytes pseudo_random(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(random() % 7);  // compressible
  return out;
}

// Blocks of 64 bytes, so that a stored file's end sits inside a block with
// bytes after it.
fixture::ArchiveSpec files_spec() {
  fixture::ArchiveSpec spec;
  spec.block_size = 64;
  spec.files = {
      {0x06000001, pseudo_random(5003, 1), false, 0, 0, 0},
      {0x06000002, pseudo_random(3001, 2), true, 0, 0, 0},
      {0x2300000A, fixture::encode_string_table(tool_test::keys_table(0x2300000A)), false, 0, 0, 0},
  };
  return spec;
}

// The node at `path` ("Texture/06000001.bin") of a tree of one archive.
std::uint32_t node_at(const MountTree& tree, const std::string& path) {
  const std::size_t slash = path.find('/');
  const std::uint32_t folder = tree.child(MountTree::kRoot, path.substr(0, slash));
  REQUIRE(folder != MountTree::kNone);
  const std::uint32_t file = tree.child(folder, path.substr(slash + 1));
  REQUIRE(file != MountTree::kNone);
  return file;
}

}  // namespace

TEST_CASE("ostrel-dat mount: a read past a file's end gives the bytes up to it, no more") {
  const fixture::TempFile archive(fixture::build_archive(files_spec()).bytes);
  auto db = DatDatabase::open(archive.path());
  REQUIRE(db);
  std::vector<MountedArchive> mounted;
  mounted.push_back({archive.path(), "a", std::move(*db), 0});
  ArchiveReads reads(std::move(mounted), 1U << 20);
  const MountTree tree(reads.archives(), true, reads.summary_json());
  std::vector<std::string> reports;
  MountFiles files(reads, tree, [&](std::string_view line) { reports.emplace_back(line); });

  // What each file must read as: the library's bytes, and the texts as the
  // mount makes them.
  const DatDatabase& opened = reads.archives()[0].db;
  const auto tsv = reads.texts_tsv(0, 0x2300000A);
  REQUIRE(tsv);
  struct File {
    const char* kind;
    std::string path;
    Bytes bytes;
  };
  const std::vector<File> all{
      {"stored", "Texture/06000001.bin", *opened.get_file(0x06000001)},
      {"compressed", "Texture/06000002.bin", *opened.get_file(0x06000002)},
      {"texts", "StringTable/2300000A.tsv", Bytes(tsv->begin(), tsv->end())},
  };
  const File& file = all[GENERATE(range<std::size_t>(0, 3))];
  CAPTURE(file.kind);
  const std::uint32_t number = node_at(tree, file.path);
  const std::size_t size = file.bytes.size();
  REQUIRE(size > 64);
  struct stat st {};
  REQUIRE(files.stat(number, st) == 0);
  CHECK(static_cast<std::size_t>(st.st_size) == size);

  // The last byte, the last block's worth and more, all but the first byte,
  // the end itself and beyond it; each into a buffer with room to spare.
  for (const std::size_t pos : {size - 1, size - 37, size - 64, std::size_t{1}, size, size + 9}) {
    CAPTURE(pos);
    constexpr std::uint8_t kUntouched = 0xA5;
    Bytes out(size + 100, kUntouched);
    const long got = files.read(number, pos, out);
    const Bytes tail(file.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(pos, size)),
                     file.bytes.end());
    REQUIRE(got == static_cast<long>(tail.size()));
    CHECK(Bytes(out.begin(), out.begin() + got) == tail);
    CHECK(
        std::all_of(out.begin() + got, out.end(), [](std::uint8_t b) { return b == kUntouched; }));
  }
  CHECK(reports.empty());
}

}  // namespace ostrel_dat::mount_test
