// What the mounted file system answers, apart from FUSE itself: attributes
// and the bytes of a file, both by node number. The kernel does not open
// files here, so what a file needs between reads (a stored file's block
// list, a table's texts, an expansion) is kept per file in bounded caches.
// Every answer that fails is a negative errno; a file the archive cannot
// give is reported once (naming the archive, the identifier and the
// library's error) and reads as EIO from then on, while every other file
// stays readable.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mount_tree.hpp"
#include "mounted_archive.hpp"
#include "node_cache.hpp"
#include "ostrel_dat/chain_walk.hpp"

namespace ostrel_dat::cli::mount {

class MountFiles {
 public:
  using Report = std::function<void(std::string_view line)>;

  MountFiles(ArchiveReads& reads, const MountTree& tree, Report report);

  // The attributes of node `number`: 0 or -EIO.
  int stat(std::uint32_t number, struct stat& st);

  // Bytes of file node `number` from `pos` into `out`: how many were read
  // (0 at the end), or a negative errno. Any number of threads at once.
  long read(std::uint32_t number, std::uint64_t pos, std::span<std::uint8_t> out);

  // The whole of file `number` into `out`: a table's texts, or an archive
  // file small enough to be fetched whole that gives its size; false
  // otherwise. For fetching ahead of a reader: a failure is reported once,
  // by whichever read finds it first.
  bool fetch_ahead(std::uint32_t number, std::vector<std::uint8_t>& out);

  // Sizes as the archives' sizes, in blocks of 4 KiB.
  void statfs(struct statvfs& st) const;

  const MountTree& tree() const { return tree_; }

 private:
  // The node's size, found (and kept) on first use; -EIO when the file
  // cannot give one.
  std::int64_t size_of(std::uint32_t number);
  // The whole of a small file, `size` bytes, into `out`.
  long read_whole(std::uint32_t number, std::uint64_t size, std::span<std::uint8_t> out);
  long read_stored(std::uint32_t number, std::uint64_t pos, std::span<std::uint8_t> out);
  long read_compressed(std::uint32_t number, std::uint64_t pos, std::span<std::uint8_t> out);
  // A table's texts as TSV, made once and kept while the cache has room;
  // null when the table cannot give them (reported).
  std::shared_ptr<const std::string> texts(std::uint32_t number);
  // Marks the node failed and reports `message` unless it failed before;
  // returns -EIO.
  long fail(std::uint32_t number, std::string_view message);

  ArchiveReads& reads_;
  const MountTree& tree_;
  Report report_;
  std::unique_ptr<std::atomic<bool>[]> failed_;
  NodeCache<std::vector<ChainBlock>> blocks_;
  NodeCache<std::string> texts_;
};

}  // namespace ostrel_dat::cli::mount
