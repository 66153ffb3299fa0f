// What the mounted file system answers, apart from FUSE itself: attributes,
// folder listings, open files and their reads. Every answer that fails is a
// negative errno; a file the archive cannot give is reported once per
// failure (naming the archive, the identifier and the library's error) and
// reads as EIO, while every other file stays readable.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "mount_tree.hpp"
#include "mounted_archive.hpp"

namespace ostrel_dat::cli::mount {

// A file while it is open. Reads may come from several threads at once.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // Bytes from `pos` into `out`: how many were read (0 at the end), or a
  // negative errno.
  virtual long read(std::uint64_t pos, std::span<std::uint8_t> out) = 0;

  std::uint32_t node_number = 0;  // in the tree
};

class MountFiles {
 public:
  using Report = std::function<void(std::string_view line)>;

  MountFiles(ArchiveReads& reads, const MountTree& tree, Report report)
      : reads_(reads), tree_(tree), report_(std::move(report)) {}

  // The attributes of the node at `path`: 0, -ENOENT or -EIO.
  int stat(std::string_view path, struct stat& st) const;
  // The same for node `number` of the tree.
  int stat(std::uint32_t number, struct stat& st) const;

  // The folder at `path`, or -ENOENT / -ENOTDIR.
  std::expected<const Node*, int> folder(std::string_view path) const;

  // Opens the file at `path` for reading. A stored file's chain is walked
  // on its first read, once, and kept while the file is open, so that each
  // read touches only the blocks it covers.
  std::expected<std::unique_ptr<OpenFile>, int> open(std::string_view path) const;

  // Sizes as the archives' sizes, in blocks of 4 KiB.
  void statfs(struct statvfs& st) const;

  const MountTree& tree() const { return tree_; }
  ArchiveReads& reads() const { return reads_; }

  // One line on the node's file that the archive cannot give.
  void report_failure(const Node& node, std::string_view message) const;

 private:
  // The node's size, found (and kept) on first use; -EIO when the file
  // cannot give one.
  std::int64_t size_of(std::uint32_t number) const;
  std::expected<std::unique_ptr<OpenFile>, int> open_node(std::uint32_t number) const;

  ArchiveReads& reads_;
  const MountTree& tree_;
  Report report_;
};

}  // namespace ostrel_dat::cli::mount
