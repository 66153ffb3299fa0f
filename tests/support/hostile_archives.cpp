// The hostile-archive table: the valid image and one patch per fault class.
#include "support/hostile_archives.hpp"

#include <initializer_list>
#include <stdexcept>

#include "support/string_table_writer.hpp"

namespace ostrel_dat::fixture {
namespace {

// The start of a string table payload: id, language, bucket size index.
std::vector<std::uint8_t> table_head(std::initializer_list<std::uint8_t> rest) {
  std::vector<std::uint8_t> out = {0x01, 0x00, 0x00, 0x23, 0x01, 0x00, 0x00, 0x00, 0x00};
  out.reserve(out.size() + rest.size());  // spares g++ 12 -O3 a false -Warray-bounds
  out.insert(out.end(), rest);
  return out;
}

}  // namespace

BaseImage::BaseImage() {
  file = image.append_chain(std::vector<std::uint8_t>(3000, 0x5A));
  StringTableSpec table_spec;
  table_spec.id = kTableId;
  table_spec.entries.push_back({.key = 1, .strings = {u"Hello"}, .variables = {7}, .flag = 1});
  const auto table_bytes = encode_string_table(table_spec);
  table = image.append_chain(table_bytes);
  const std::vector<std::uint8_t> small_bytes = {'a', 'b', 'c'};
  small = image.append_chain(small_bytes);
  NodeSpec left_node, right_node, root_node;
  left_node.entries = {DatFileEntry{.id = 0, .offset = file, .size = 10}};
  right_node.entries = {DatFileEntry{.id = 2, .offset = file, .size = 20},
                        DatFileEntry{.id = kTableId, .offset = table, .size = size_of(table_bytes)},
                        DatFileEntry{.id = 4, .offset = small, .size = size_of(small_bytes)}};
  left = image.append_node(left_node);
  right = image.append_node(right_node);
  root_node.entries = {DatFileEntry{.id = 1, .offset = file, .size = 3000}};
  root_node.branches = {left, right};
  root = image.append_node(root_node);
  image.header().root_offset = root;
}

void BaseImage::set_payload(std::size_t index, std::uint32_t chain,
                            std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kPayloadRoom) throw std::length_error("payload larger than its block");
  image.patch_bytes(image.chain_byte(chain, 0), bytes);
  image.patch_node_entry(right, index, kEntrySizePos, size_of(bytes));
}

const std::vector<HostileRow>& hostile_rows() {
  static const std::vector<HostileRow> rows = {
      {"file chain loops on itself",
       [](BaseImage& b) { b.image.patch_u32(b.image.link_offset(b.file, 1), b.file); },
       HostileEnds::Fetch, DatErrorKind::Corruption},
      {"file block links to itself",
       [](BaseImage& b) {
         const auto block = b.image.link_offset(b.file, 1);
         b.image.patch_u32(block, static_cast<std::uint32_t>(block));
       },
       HostileEnds::Fetch, DatErrorKind::Corruption},
      {"61 entries start on a 5-byte block that links to itself",
       [](BaseImage& b) {
         // Each block gives one payload byte, so gathering an entry's
         // declared 2 MB would take a read per byte before a loop found only
         // at the end could be seen; the walk stops at the second block.
         ArchiveImage image(5);
         const std::uint32_t loop = image.append_raw(std::vector<std::uint8_t>(5, 0));
         image.patch_u32(loop, loop);
         NodeSpec leaf;
         for (std::uint32_t i = 0; i < 61; ++i)
           leaf.entries.push_back({.id = 0x06000000U + i, .offset = loop, .size = 2'000'000});
         image.header().root_offset = image.append_node(leaf);
         image.append_raw(std::vector<std::uint8_t>(2'000'000, 0));
         b.image = std::move(image);
       },
       HostileEnds::Fetch, DatErrorKind::Corruption},
      {"directory child points back to the root",
       [](BaseImage& b) { b.image.patch_node_branch(b.root, 1, b.root); }, HostileEnds::Open,
       DatErrorKind::Corruption},
      {"two slots share one subtree",
       [](BaseImage& b) { b.image.patch_node_branch(b.root, 1, b.left); }, HostileEnds::Open,
       DatErrorKind::Corruption},
      {"a hundred thousand nested inner nodes",
       [](BaseImage& b) {
         // Nodes overlap, 12 bytes apart in one large block: node k's link and
         // entry count fall on zero bytes and its slot 0 names node k + 1.
         // Every node is an inner node with one child, so the walk descends
         // 100000 levels; an explicit stack takes that without recursion.
         constexpr std::uint32_t kNodes = 100000;
         constexpr std::uint32_t kStride = 12;
         b.image.header().block_size = 0x7FFFFFFF;  // every node is one block's payload
         std::vector<std::uint8_t> run(std::size_t{kNodes} * kStride + kNodeSize + 4, 0);
         const auto first = static_cast<std::uint32_t>(b.image.size());
         for (std::uint32_t k = 0; k + 1 < kNodes; ++k)
           put_u32(run, std::uint64_t{k} * kStride + 4, first + (k + 1) * kStride);
         b.image.append_raw(run);
         b.image.header().root_offset = first;
       },
       HostileEnds::Clean, DatErrorKind::Other},
      {"entry size exceeds the file",
       [](BaseImage& b) { b.image.patch_node_entry(b.root, 0, kEntrySizePos, 0xFFFFFFF0); },
       HostileEnds::Fetch, DatErrorKind::Corruption},
      {"link past the end of the file",
       [](BaseImage& b) { b.image.patch_u32(b.image.link_offset(b.file, 0), 0x00100000); },
       HostileEnds::Fetch, DatErrorKind::Io},
      {"link at 0xFFFFFFFC",
       [](BaseImage& b) { b.image.patch_u32(b.image.link_offset(b.file, 0), 0xFFFFFFFC); },
       HostileEnds::Fetch, DatErrorKind::Io},
      {"start offset at the end of the file",
       [](BaseImage& b) {
         b.image.patch_node_entry(b.root, 0, kEntryOffsetPos,
                                  static_cast<std::uint32_t>(b.image.size()));
       },
       HostileEnds::Fetch, DatErrorKind::Io},
      {"start offset at 0xFFFFFFFC",
       [](BaseImage& b) { b.image.patch_node_entry(b.root, 0, kEntryOffsetPos, 0xFFFFFFFC); },
       HostileEnds::Fetch, DatErrorKind::Io},
      {"root offset at the end of the file",
       [](BaseImage& b) {
         b.image.header().root_offset = static_cast<std::uint32_t>(b.image.size());
       },
       HostileEnds::Open, DatErrorKind::Io},
      {"root offset at 0xFFFFFFFC", [](BaseImage& b) { b.image.header().root_offset = 0xFFFFFFFC; },
       HostileEnds::Open, DatErrorKind::Io},
      {"block size 0", [](BaseImage& b) { b.image.header().block_size = 0; }, HostileEnds::Open,
       DatErrorKind::Corruption},
      {"block size 4", [](BaseImage& b) { b.image.header().block_size = 4; }, HostileEnds::Open,
       DatErrorKind::Corruption},
      // One payload byte per block: the root's first block gives one byte,
      // its last block (link 0) the other 1715 in one run, which the file
      // ends before.
      {"block size 5", [](BaseImage& b) { b.image.header().block_size = 5; }, HostileEnds::Open,
       DatErrorKind::Io},
      {"entry_count 62", [](BaseImage& b) { b.image.patch_node_entry_count(b.left, 62); },
       HostileEnds::Open, DatErrorKind::BinRead},
      {"entry_count 0xFFFFFFFF",
       [](BaseImage& b) { b.image.patch_node_entry_count(b.root, 0xFFFFFFFF); }, HostileEnds::Open,
       DatErrorKind::BinRead},
      // 4 GiB declared, at most 17 bytes per 2 token bytes producible: one
      // literal, then 15 copies of 17 bytes. Expands to 256 bytes.
      {"compressed payload declares 4 GiB from a few bytes",
       [](BaseImage& b) {
         std::vector<std::uint8_t> payload = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'};
         for (int i = 0; i < 7; ++i)
           payload.insert(payload.end(), {0x01, 0x0F});
         payload.push_back(0xFF);
         for (int i = 0; i < 8; ++i)
           payload.insert(payload.end(), {0x01, 0x0F});
         b.set_payload(BaseImage::kSmallIndex, b.small, payload);
         b.image.patch_node_entry(b.right, BaseImage::kSmallIndex, kEntryBitFlagsPos, 1);
       },
       HostileEnds::Clean, DatErrorKind::Other},
      {"string table claims 0x3FFFFFFF entries",
       [](BaseImage& b) {
         b.set_table(table_head({0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 1, 0}));
       },
       HostileEnds::Parse, DatErrorKind::BinRead},
      {"string table entry claims 0x3FFFFFFF strings",
       [](BaseImage& b) {
         b.set_table(
             table_head({0x01, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x3F, 0x01, 'A', 0}));
       },
       HostileEnds::Parse, DatErrorKind::BinRead},
      {"string table string claims 0x3FFFFFFF code units",
       [](BaseImage& b) {
         b.set_table(table_head(
             {0x01, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'A', 0, 'B', 0}));
       },
       HostileEnds::Parse, DatErrorKind::BinRead},
      {"string table entry claims 0x3FFFFFFF variables",
       [](BaseImage& b) {
         b.set_table(table_head(
             {0x01, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x3F, 7, 0, 0, 0}));
       },
       HostileEnds::Parse, DatErrorKind::BinRead},
  };
  return rows;
}

}  // namespace ostrel_dat::fixture
