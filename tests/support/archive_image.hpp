// Low-level writer of archive images, able to craft well-formed and broken
// archives alike.
//
// Image layout: bytes 0..319 are filler (zeros), bytes 320..399 the header,
// and every append goes at the current end. Chains are written as runs of
// consecutive blocks: each block is a 4-byte little-endian link to the next
// block (0 on the last one) followed by block_size - 4 payload bytes, the
// last payload padded with zeros. Because the blocks of a chain written here
// are consecutive, the position of any byte of a stored item can be computed
// from its chain's first offset (see chain_byte_offset), which is what tests
// of hostile archives need in order to patch a link or a node field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ostrel_dat/dat_file_entry.hpp"
#include "ostrel_dat/dat_format.hpp"
#include "ostrel_dat/dat_header.hpp"

namespace ostrel_dat::fixture {

// Directory node layout: 62 child offsets, an entry count, then up to 61
// entries of 24 bytes, 1716 bytes in all.
using format::kNodeBranches;
using format::kNodeEntriesPos;
using format::kNodeEntryCountPos;
using format::kNodeMaxEntries;
using format::kNodeSize;

// Positions within a node's 1716 bytes (not file offsets; map them with
// chain_byte_offset or ArchiveImage::node_field_offset).
constexpr std::size_t node_branch_pos(std::size_t slot) {
  return 4 * slot;
}
constexpr std::size_t node_entry_pos(std::size_t index) {
  return kNodeEntriesPos + DatFileEntry::kSize * index;
}

// Field positions within one 24-byte entry.
inline constexpr std::size_t kEntryBitFlagsPos = 0;
inline constexpr std::size_t kEntryIdPos = 4;
inline constexpr std::size_t kEntryOffsetPos = 8;
inline constexpr std::size_t kEntrySizePos = 12;
inline constexpr std::size_t kEntryTimestampPos = 16;
inline constexpr std::size_t kEntryVersionPos = 20;

// Header field offsets in the file.
inline constexpr std::uint64_t kHeaderMagicAt = format::kHeaderOffset;
inline constexpr std::uint64_t kHeaderBlockSizeAt = 324;
inline constexpr std::uint64_t kHeaderFileSizeAt = 328;
inline constexpr std::uint64_t kHeaderRootOffsetAt = 352;
inline constexpr std::uint64_t kHeaderEnd = format::kHeaderOffset + format::kHeaderSize;

struct NodeSpec {
  std::array<std::uint32_t, kNodeBranches> branches{};
  std::vector<DatFileEntry> entries;
  // Stored in place of entries.size() when set (e.g. 62, or more than written).
  std::optional<std::uint32_t> entry_count;
};

// Exactly 1716 bytes. Entries beyond the 61 that fit are dropped; the stored
// count is entry_count if set, else entries.size(), even when that exceeds 61.
std::vector<std::uint8_t> encode_node(const NodeSpec& node);

// The 24-byte little-endian form of one entry.
std::array<std::uint8_t, DatFileEntry::kSize> encode_entry(const DatFileEntry& entry);

// The 80-byte little-endian form of the header.
std::array<std::uint8_t, DatHeader::kSize> encode_header(const DatHeader& header);

// Blocks taken by a chain of `size` bytes (at least one, even for 0 bytes).
std::size_t blocks_for(std::uint64_t size, std::uint32_t block_size);

// File offset of the block `index` (0-based) of a chain written from `first`;
// its link lies there and its payload 4 bytes further.
constexpr std::uint64_t block_offset(std::uint32_t first, std::size_t index,
                                     std::uint32_t block_size) {
  return std::uint64_t{first} + std::uint64_t{index} * block_size;
}

// File offset of byte `pos` of the item stored in the chain written from
// `first` (the payload bytes skip each block's link).
constexpr std::uint64_t chain_byte_offset(std::uint32_t first, std::uint64_t pos,
                                          std::uint32_t block_size) {
  const std::uint64_t payload = block_size - 4U;
  return std::uint64_t{first} + (pos / payload) * block_size + 4 + pos % payload;
}

// Writes `value` little-endian at `at`; at + 4 must lie within `bytes`.
void put_u32(std::span<std::uint8_t> bytes, std::uint64_t at, std::uint32_t value);
std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::uint64_t at);

class ArchiveImage {
 public:
  // The header starts with the magic 0x5442, `block_size` and all else 0.
  // Throws std::invalid_argument for a block size below 5 (no payload); such
  // archives are made by setting header().block_size afterwards.
  explicit ArchiveImage(std::uint32_t block_size = 1024);

  // Written into bytes 320..399 by bytes(), over anything patched there. A
  // file_size of 0 stands for the image's size at that time. Changing
  // block_size here changes only what the header says, not how this image
  // lays out its chains (e.g. to claim a block size of 4 or 0).
  DatHeader& header() { return header_; }
  const DatHeader& header() const { return header_; }

  // The block size chains are laid out with.
  std::uint32_t block_size() const { return block_size_; }
  std::uint64_t size() const { return image_.size(); }
  void reserve(std::uint64_t total_size);

  // Appends `data` as a fresh chain of consecutive blocks and returns the
  // first block's offset. Empty data still gets one block.
  std::uint32_t append_chain(std::span<const std::uint8_t> data);
  // Appends raw bytes (e.g. a hand-made block) and returns their offset.
  std::uint32_t append_raw(std::span<const std::uint8_t> data);
  // encode_node + append_chain.
  std::uint32_t append_node(const NodeSpec& node);

  // Overwrite bytes already in the image; nothing grows (at + n <= size()).
  void patch_u32(std::uint64_t at, std::uint32_t value);
  void patch_bytes(std::uint64_t at, std::span<const std::uint8_t> data);

  // Offsets of parts of chains written by this image.
  std::uint64_t link_offset(std::uint32_t chain, std::size_t block_index) const {
    return block_offset(chain, block_index, block_size_);
  }
  std::uint64_t chain_byte(std::uint32_t chain, std::uint64_t pos) const {
    return chain_byte_offset(chain, pos, block_size_);
  }
  // Patches a 32-bit field of a stored item at item position `pos`, byte by
  // byte, so fields that straddle two blocks are handled.
  void patch_chain_u32(std::uint32_t chain, std::uint64_t pos, std::uint32_t value);

  // Convenience patches of a node written by append_node.
  void patch_node_branch(std::uint32_t node, std::size_t slot, std::uint32_t value) {
    patch_chain_u32(node, node_branch_pos(slot), value);
  }
  void patch_node_entry_count(std::uint32_t node, std::uint32_t value) {
    patch_chain_u32(node, kNodeEntryCountPos, value);
  }
  // `field` is one of the kEntry...Pos constants.
  void patch_node_entry(std::uint32_t node, std::size_t index, std::size_t field,
                        std::uint32_t value) {
    patch_chain_u32(node, node_entry_pos(index) + field, value);
  }

  // The finished image with the header written at 320.
  std::vector<std::uint8_t> bytes() const;
  // Same, without a copy; the image starts over as a fresh 400-byte one.
  std::vector<std::uint8_t> take_bytes();

 private:
  void write_header(std::span<std::uint8_t> out) const;
  std::uint32_t end_offset() const;

  std::uint32_t block_size_;
  DatHeader header_;
  std::vector<std::uint8_t> image_;
};

}  // namespace ostrel_dat::fixture
