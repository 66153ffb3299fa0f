// Damaged and hostile archives: one valid image, one named patch per fault
// class, and the error each must end in. Opening and reading every file must
// finish, stay in bounds and fail with a DatError, never crash or hang.
#include <catch2/catch.hpp>
#include <functional>
#include <optional>

#include "ostrel_dat/dat_database.hpp"
#include "support/fixture.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;

namespace {

// Root (inner, one entry for file 1) with two leaf children, and one
// three-block file.
struct BaseImage {
  ArchiveImage image{1024};
  std::uint32_t file = 0;
  std::uint32_t root = 0;
  std::uint32_t left = 0;
  std::uint32_t right = 0;

  BaseImage() {
    const std::vector<std::uint8_t> data(3000, 0x5A);
    file = image.append_chain(data);
    NodeSpec left_node, right_node, root_node;
    left_node.entries = {DatFileEntry{.id = 0, .offset = file, .size = 10}};
    right_node.entries = {DatFileEntry{.id = 2, .offset = file, .size = 20}};
    left = image.append_node(left_node);
    right = image.append_node(right_node);
    root_node.entries = {DatFileEntry{.id = 1, .offset = file, .size = 3000}};
    root_node.branches = {left, right};
    root = image.append_node(root_node);
    image.header().root_offset = root;
  }
};

// Opens and fetches every file; the first error, or nullopt when all went well.
// Both read methods must end in the same error.
std::optional<DatError> open_and_read_all(std::span<const std::uint8_t> bytes, ReadMethod method) {
  TempFile file(bytes);
  auto db = DatDatabase::open(file.path(), {.read_method = method});
  if (!db) return db.error();
  for (const auto& [id, entry] : db->files()) {
    auto data = db->get_file(id);
    if (!data) return data.error();
  }
  return std::nullopt;
}

struct Row {
  const char* name;
  std::function<void(BaseImage&)> patch;
  DatErrorKind expected;
};

}  // namespace

TEST_CASE("Hostile archives end in the error of their fault class", "[hostile]") {
  const auto row = GENERATE(values<Row>({
      {"file chain loops on itself",
       [](BaseImage& b) { b.image.patch_u32(b.image.link_offset(b.file, 1), b.file); },
       DatErrorKind::Corruption},
      {"file block links to itself",
       [](BaseImage& b) {
         const auto block = b.image.link_offset(b.file, 1);
         b.image.patch_u32(block, static_cast<std::uint32_t>(block));
       },
       DatErrorKind::Corruption},
      {"directory child points back to the root",
       [](BaseImage& b) { b.image.patch_node_branch(b.root, 1, b.root); },
       DatErrorKind::Corruption},
      {"two slots share one subtree",
       [](BaseImage& b) { b.image.patch_node_branch(b.root, 1, b.left); },
       DatErrorKind::Corruption},
      {"entry size exceeds the file",
       [](BaseImage& b) { b.image.patch_node_entry(b.root, 0, kEntrySizePos, 0xFFFFFFF0); },
       DatErrorKind::Corruption},
      {"link past the end of the file",
       [](BaseImage& b) { b.image.patch_u32(b.image.link_offset(b.file, 0), 0x00100000); },
       DatErrorKind::Io},
      {"link at 0xFFFFFFFC",
       [](BaseImage& b) { b.image.patch_u32(b.image.link_offset(b.file, 0), 0xFFFFFFFC); },
       DatErrorKind::Io},
      {"start offset at the end of the file",
       [](BaseImage& b) {
         b.image.patch_node_entry(b.root, 0, kEntryOffsetPos,
                                  static_cast<std::uint32_t>(b.image.size()));
       },
       DatErrorKind::Io},
      {"start offset at 0xFFFFFFFC",
       [](BaseImage& b) { b.image.patch_node_entry(b.root, 0, kEntryOffsetPos, 0xFFFFFFFC); },
       DatErrorKind::Io},
      {"root offset at the end of the file",
       [](BaseImage& b) {
         b.image.header().root_offset = static_cast<std::uint32_t>(b.image.size());
       },
       DatErrorKind::Io},
      {"root offset at 0xFFFFFFFC", [](BaseImage& b) { b.image.header().root_offset = 0xFFFFFFFC; },
       DatErrorKind::Io},
      {"block size 0", [](BaseImage& b) { b.image.header().block_size = 0; },
       DatErrorKind::Corruption},
      {"block size 4", [](BaseImage& b) { b.image.header().block_size = 4; },
       DatErrorKind::Corruption},
      {"entry_count 62", [](BaseImage& b) { b.image.patch_node_entry_count(b.left, 62); },
       DatErrorKind::BinRead},
      {"entry_count 0xFFFFFFFF",
       [](BaseImage& b) { b.image.patch_node_entry_count(b.root, 0xFFFFFFFF); },
       DatErrorKind::BinRead},
  }));
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
  INFO(row.name);
  BaseImage base;
  REQUIRE_FALSE(open_and_read_all(base.image.bytes(), method).has_value());
  row.patch(base);
  const auto error = open_and_read_all(base.image.bytes(), method);
  REQUIRE(error.has_value());
  INFO(error->message());
  CHECK(error->kind() == row.expected);
}

TEST_CASE("Messages of refused archives name the offset or value at fault", "[hostile]") {
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
  BaseImage base;
  base.image.patch_node_branch(base.root, 1, base.root);
  const auto error = open_and_read_all(base.image.bytes(), method);
  REQUIRE(error.has_value());
  char expected[96];
  std::snprintf(expected, sizeof expected,
                "Corruption detected: directory node 0x%08X is reached more than once", base.root);
  CHECK(error->message() == expected);

  BaseImage small;
  small.image.header().block_size = 4;
  CHECK(open_and_read_all(small.image.bytes(), method)->message().find("block size 4") !=
        std::string::npos);
}

TEST_CASE("A hundred thousand nested inner nodes open without exhausting the stack", "[hostile]") {
  const auto method = GENERATE(ReadMethod::PositionedReads, ReadMethod::MemoryMap);
  // Nodes overlap, 12 bytes apart in one large block: node k's link and entry
  // count fall on zero bytes and its slot 0 names node k + 1. Every node is an
  // inner node with one child, so the walk descends 100000 levels.
  constexpr std::uint32_t kNodes = 100000;
  constexpr std::uint32_t kStride = 12;
  ArchiveImage image;
  image.header().block_size = 0x7FFFFFFF;  // every node is one block's payload
  std::vector<std::uint8_t> run(std::size_t{kNodes} * kStride + 1716 + 4, 0);
  const std::uint32_t first = static_cast<std::uint32_t>(image.size());
  for (std::uint32_t k = 0; k + 1 < kNodes; ++k) {
    put_u32(run, std::uint64_t{k} * kStride + 4, first + (k + 1) * kStride);
  }
  image.append_raw(run);
  image.header().root_offset = first;
  TempFile file(image.bytes());
  auto db = DatDatabase::open(file.path(), {.read_method = method});
  REQUIRE(db.has_value());
  CHECK(db->files().empty());
}
