// High-level writer of well-formed archives: files in, a complete archive
// image out, with a B-tree directory holding every file once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ostrel_dat/dat_file_entry.hpp"
#include "ostrel_dat/dat_header.hpp"

namespace ostrel_dat::fixture {

struct FileSpec {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> data;
  // Stored as compress_lzss(data) with bit 0 set in bit_flags.
  bool compress = false;
  // OR-ed into bit_flags; setting bit 0 here on an uncompressed file marks
  // raw bytes as compressed.
  std::uint32_t extra_flags = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t version = 0;
};

struct ArchiveSpec {
  std::uint32_t block_size = 1024;
  std::uint32_t magic = DatHeader::kMagic;
  std::uint32_t dataset = 3;  // with the magic and any block size: a Local archive
  std::vector<FileSpec> files;
  // 1..61; smaller values give multi-level trees from few files.
  std::size_t max_entries_per_node = 61;
};

struct BuiltArchive {
  std::vector<std::uint8_t> bytes;
  DatHeader header;
  // Every file's entry as stored in the directory, by id.
  std::unordered_map<std::uint32_t, DatFileEntry> entries;
  std::uint32_t root_offset = 0;
  // Directory nodes in pre-order (root first); each is one chain.
  std::vector<std::uint32_t> node_offsets;
  // Levels of the tree: 1 for a lone leaf.
  std::size_t tree_height = 0;
};

// Lays out, in this order: the 400-byte prefix with the header, the directory
// nodes in pre-order, then the files' chains in id order. The tree is a
// B-tree: ids ascend in order of traversal, an inner node with n entries has
// n + 1 children, keys are spread evenly over the children, and no node holds
// more than max_entries_per_node entries. Without files the root is one empty
// leaf. Deterministic: equal specs give equal bytes.
//
// Throws std::invalid_argument for duplicate ids, a block size below 5 or
// max_entries_per_node outside 1..61, and std::length_error when the archive
// would not fit 32-bit offsets.
BuiltArchive build_archive(const ArchiveSpec& spec);

}  // namespace ostrel_dat::fixture
