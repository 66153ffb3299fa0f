// The on-disk layout of an archive: every fixed position and size the reader
// relies on. All numbers are stored little-endian (ByteCursor::load_u32_le).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel_dat::format {

// The header: 80 bytes at file offset 320. The bytes before it are not read.
inline constexpr std::uint64_t kHeaderOffset = 320;
inline constexpr std::size_t kHeaderSize = 80;
// "BT\0\0" read as a little-endian 32-bit number.
inline constexpr std::uint32_t kMagic = 0x5442;

// A block starts with the file offset of the next block of its chain (0 on
// the last one); the rest of its block_size bytes is payload.
inline constexpr std::size_t kBlockLinkSize = 4;

// A file entry: six 32-bit fields (flags, id, offset, size, timestamp,
// version).
inline constexpr std::size_t kEntrySize = 24;

// A directory node is a stored item of its own: 62 child offsets, an entry
// count, then as many entries as fit. An inner node with n entries has up to
// n + 1 children.
inline constexpr std::size_t kNodeBranches = 62;
inline constexpr std::size_t kNodeMaxEntries = 61;
inline constexpr std::size_t kNodeEntryCountPos = 4 * kNodeBranches;
inline constexpr std::size_t kNodeEntriesPos = kNodeEntryCountPos + 4;
inline constexpr std::uint32_t kNodeSize = kNodeEntriesPos + kNodeMaxEntries * kEntrySize;
static_assert(kNodeSize == 1716 && kNodeBranches == kNodeMaxEntries + 1);

}  // namespace ostrel_dat::format
