// The names a mount shows: folders by type (and by archive when several are
// mounted), files named as extract names them, the texts of string tables
// beside them with --texts, and archive.json at the top. Built once before
// mounting and never changed after, so any number of threads may look up
// names at once; only the sizes, found on first use, are filled in later.
// A node's number is its place in the tree; the root is 0.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mounted_archive.hpp"

namespace ostrel_dat::cli::mount {

enum class NodeKind : std::uint8_t {
  Folder,
  File,     // an archive's file, its bytes as get_file gives them
  Texts,    // a string table's texts as TSV
  Summary,  // archive.json
};

struct Node {
  NodeKind kind = NodeKind::Folder;
  std::string name;
  std::uint32_t archive = 0;  // File and Texts: which archive
  DatFileEntry entry;         // File and Texts
  std::int64_t mtime = 0;
  std::vector<std::uint32_t> children;  // Folder: node numbers, by name
  std::uint32_t parent = 0;             // the root's is itself
  std::uint32_t place = 0;              // among the parent's children
};

class MountTree {
 public:
  static constexpr std::uint32_t kRoot = 0;
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;

  MountTree(const std::vector<MountedArchive>& archives, bool texts, std::string summary);

  // The child of folder `parent` named `name`, or kNone.
  std::uint32_t child(std::uint32_t parent, std::string_view name) const;
  const Node& node(std::uint32_t number) const { return nodes_[number]; }
  std::size_t size() const { return nodes_.size(); }
  const std::string& summary() const { return summary_; }

  // A file's size once known: kUnknown until set, kFailed when it could
  // not be found (the failure has been reported once).
  static constexpr std::int64_t kUnknown = -1;
  static constexpr std::int64_t kFailed = -2;
  std::int64_t known_size(std::uint32_t number) const {
    return sizes_[number].load(std::memory_order_relaxed);
  }
  // Records the size (or kFailed) unless another thread did first; true
  // when this call recorded it.
  bool settle_size(std::uint32_t number, std::int64_t size) const {
    std::int64_t unknown = kUnknown;
    return sizes_[number].compare_exchange_strong(unknown, size, std::memory_order_relaxed);
  }

 private:
  std::uint32_t add(std::uint32_t parent, Node node);
  // The folder `name` in `parent`, made unless it is there already.
  std::uint32_t folder(std::uint32_t parent, const std::string& name, std::int64_t mtime);
  void add_archive(std::uint32_t top, std::uint32_t index, const MountedArchive& archive,
                   bool texts);

  std::vector<Node> nodes_;
  std::string summary_;
  std::unique_ptr<std::atomic<std::int64_t>[]> sizes_;
};

}  // namespace ostrel_dat::cli::mount
