/*
 * Builds the node table once: the root is node 0 with archive.json among its children, then each
 * archive adds a folder per file type (inside a folder per archive when several are mounted),
 * holding each file and, with texts, a .tsv node beside each string table. Only after every node
 * exists are each folder's children sorted by name and told their parent and place, which child()
 * needs for its binary search. Sizes known without reading anything, the summary's and stored
 * files', are seeded; the rest start as kUnknown.
 */
#include "mount_tree.hpp"

#include <algorithm>

#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/archive_files.hpp"

namespace ostrel_dat::cli::mount {

std::uint32_t MountTree::add(std::uint32_t parent, Node node) {
  // The number is taken before the push so it equals the new node's index; the parent is reached
  // by index after the push, since push_back may move every node.
  const auto number = static_cast<std::uint32_t>(nodes_.size());
  nodes_.push_back(std::move(node));
  nodes_[parent].children.push_back(number);
  return number;
}

// Folders hold few folders, so a look along the children is enough.
std::uint32_t MountTree::folder(std::uint32_t parent, const std::string& name,
                                std::int64_t mtime) {
  for (std::uint32_t child : nodes_[parent].children) {
    const Node& node = nodes_[child];
    if (node.kind == NodeKind::Folder && node.name == name) return child;
  }
  // A default Node is a Folder, so only name and mtime are set; the mtime of the first caller to
  // make the folder stays.
  Node node;
  node.name = name;
  node.mtime = mtime;
  return add(parent, std::move(node));
}

void MountTree::add_archive(std::uint32_t top, std::uint32_t index,
                            const MountedArchive& archive, bool texts) {
  for (std::uint32_t id : ops::sorted_ids(archive.db)) {
    const DatFileType type = ops::type_of(archive.db, id);
    const std::uint32_t parent = folder(top, std::string(ops::type_name(type)), archive.mtime);
    Node file;
    file.kind = NodeKind::File;
    file.name = hex8(id) + ".bin";
    file.archive = index;
    file.entry = archive.db.files().at(id);
    file.mtime = file.entry.timestamp;
    // Passed by copy, not moved, so the Texts node below can reuse the same archive, entry and
    // mtime.
    add(parent, file);
    if (texts && type == DatFileType::StringTable) {
      file.kind = NodeKind::Texts;
      file.name = hex8(id) + ".tsv";
      add(parent, std::move(file));
    }
  }
}

MountTree::MountTree(const std::vector<MountedArchive>& archives, bool texts,
                     std::string summary)
    : summary_(std::move(summary)) {
  std::int64_t newest = 0;
  for (const MountedArchive& archive : archives) newest = std::max(newest, archive.mtime);
  Node root;
  root.mtime = newest;
  nodes_.push_back(std::move(root));
  Node json;
  json.kind = NodeKind::Summary;
  json.name = "archive.json";
  json.mtime = newest;
  add(kRoot, std::move(json));

  for (std::uint32_t i = 0; i < archives.size(); ++i) {
    const MountedArchive& archive = archives[i];
    // With a single archive the type folders sit directly under the root.
    const std::uint32_t top =
        archives.size() == 1 ? kRoot : folder(kRoot, archive.folder, archive.mtime);
    add_archive(top, i, archive, texts);
  }
  // Sorting reorders only the children lists, never nodes_, so node numbers handed out during
  // building stay valid.
  for (std::uint32_t number = 0; number < nodes_.size(); ++number) {
    std::vector<std::uint32_t>& children = nodes_[number].children;
    std::sort(children.begin(), children.end(),
              [&](std::uint32_t a, std::uint32_t b) { return nodes_[a].name < nodes_[b].name; });
    for (std::uint32_t place = 0; place < children.size(); ++place) {
      nodes_[children[place]].parent = number;
      nodes_[children[place]].place = place;
    }
  }
  sizes_ = std::make_unique<std::atomic<std::int64_t>[]>(nodes_.size());
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& node = nodes_[i];
    std::int64_t size = kUnknown;
    if (node.kind == NodeKind::Summary) size = static_cast<std::int64_t>(summary_.size());
    // Compressed files and texts get their size only on first use, through settle_size.
    if (node.kind == NodeKind::File && !node.entry.is_compressed()) size = node.entry.size;
    sizes_[i].store(size, std::memory_order_relaxed);
  }
}

std::uint32_t MountTree::child(std::uint32_t parent, std::string_view name) const {
  const std::vector<std::uint32_t>& children = nodes_[parent].children;
  // Needs children sorted by name; for children "a.bin" and "c.bin", looking up "b.bin" lands on
  // "c.bin", which fails the equality check and gives kNone.
  auto it = std::lower_bound(children.begin(), children.end(), name,
                             [&](std::uint32_t a, std::string_view b) { return nodes_[a].name < b; });
  return it != children.end() && nodes_[*it].name == name ? *it : kNone;
}

}  // namespace ostrel_dat::cli::mount
