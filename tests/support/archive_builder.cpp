/*
 * Builds a full archive image from an ArchiveSpec. It sorts file indices by id and validates them,
 * compresses the requested files, then plans a B-tree directory over the sorted indices. Every
 * node and file offset is computed before anything is written. ArchiveImage then writes the nodes
 * and the file chains in that planned order, and a final size check confirms that the writing
 * matched the plan. The node entries and BuiltArchive::entries are the same DatFileEntry values.
 */
#include "support/archive_builder.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "support/archive_image.hpp"
#include "support/lzss_encoder.hpp"

namespace ostrel_dat::fixture {
namespace {

// One directory node before layout: which files it lists and which nodes
// (indices into the pre-order list) are its children.
struct PlannedNode {
  std::vector<std::size_t> files;
  std::vector<std::size_t> children;
};

// Keys a tree of `height` levels can hold: (m + 1)^height - 1, saturated.
std::size_t capacity(std::size_t height, std::size_t m) {
  // Example: height 2 with m 2 gives 3 * 3 - 1 = 8 keys, which is a root of 2 keys over three
  // leaves of 2. Saturating at the maximum stops the height loop in plan() from overflowing.
  std::size_t cap = 1;
  for (std::size_t i = 0; i < height; ++i) {
    if (cap > std::numeric_limits<std::size_t>::max() / (m + 1)) {
      return std::numeric_limits<std::size_t>::max();
    }
    cap *= m + 1;
  }
  return cap - 1;
}

// Fills nodes_ in pre-order: a node is pushed before its children are planned, so node 0 is the
// root and every parent's index is lower than its children's.
class TreePlanner {
 public:
  TreePlanner(std::span<const std::size_t> order, std::size_t max_entries)
      : order_(order), m_(max_entries) {}

  // Plans the subtree over order_[first, first + count) and returns its height.
  std::size_t plan(std::size_t first, std::size_t count) {
    // An index rather than a reference, because the recursive calls' emplace_back may reallocate
    // nodes_.
    const std::size_t self = nodes_.size();
    nodes_.emplace_back();
    // Fits in a single leaf; count 0 gives the empty leaf used as the root of an archive with no
    // files.
    if (count <= m_) {
      nodes_[self].files.assign(order_.begin() + static_cast<std::ptrdiff_t>(first),
                                order_.begin() + static_cast<std::ptrdiff_t>(first + count));
      return 1;
    }
    // The lowest height that holds `count` keys decides the child capacity;
    // as few children as fill it, with the keys shared out evenly.
    std::size_t height = 2;
    while (capacity(height, m_) < count)
      ++height;
    const std::size_t child_cap = capacity(height - 1, m_);
    // This is ceil((count + 1) / (child_cap + 1)). Example: count 10 with m 2 gives height 3,
    // child_cap 8, and (10 + 1 + 8) / 9 = 2 children.
    const std::size_t children = (count + 1 + child_cap) / (child_cap + 1);  // ceil
    // Keys left for the children once children - 1 separators are set aside: 10 - 1 = 9 in the
    // example.
    const std::size_t below = count - (children - 1);
    std::size_t next = first;
    std::size_t sub_height = 0;
    for (std::size_t c = 0; c < children; ++c) {
      // Shares differ by at most one: 9 keys over 2 children gives 5 then 4.
      const std::size_t share = below / children + (c < below % children ? 1 : 0);
      nodes_[self].children.push_back(nodes_.size());
      sub_height = std::max(sub_height, plan(next, share));
      next += share;
      // The separator is the key right after child c's range, so an in-order walk sees ids in
      // ascending order.
      if (c + 1 < children) nodes_[self].files.push_back(order_[next++]);
    }
    return sub_height + 1;
  }

  // Leaves the planner empty.
  std::vector<PlannedNode> take() { return std::move(nodes_); }

 private:
  std::span<const std::size_t> order_;
  std::size_t m_;
  std::vector<PlannedNode> nodes_;
};

// Runs on the sorted order, so duplicate ids are adjacent and one pass finds them.
void check(const ArchiveSpec& spec, std::span<const std::size_t> order) {
  // Each block starts with a 4-byte link, so 5 is the smallest size that carries any payload.
  if (spec.block_size < 5) throw std::invalid_argument("block size must leave room for payload");
  if (spec.max_entries_per_node < 1 || spec.max_entries_per_node > kNodeMaxEntries) {
    throw std::invalid_argument("max_entries_per_node must be 1..61");
  }
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (spec.files[order[i - 1]].id == spec.files[order[i]].id) {
      throw std::invalid_argument("duplicate file id");
    }
  }
}

}  // namespace

BuiltArchive build_archive(const ArchiveSpec& spec) {
  std::vector<std::size_t> order(spec.files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return spec.files[a].id < spec.files[b].id; });
  check(spec, order);

  // Stored bytes: compressed copies where asked, else the caller's data.
  std::vector<std::vector<std::uint8_t>> compressed(spec.files.size());
  // Reads compressed by reference; it is called only after the loop below has filled it.
  auto stored = [&](std::size_t i) -> std::span<const std::uint8_t> {
    return spec.files[i].compress ? std::span<const std::uint8_t>(compressed[i])
                                  : std::span<const std::uint8_t>(spec.files[i].data);
  };
  for (std::size_t i = 0; i < spec.files.size(); ++i) {
    if (spec.files[i].compress) compressed[i] = compress_lzss(spec.files[i].data);
  }

  TreePlanner planner(order, spec.max_entries_per_node);
  BuiltArchive built;
  // The planner works on positions in order, so each node's file list holds spec indices in id
  // order.
  built.tree_height = planner.plan(0, order.size());
  const std::vector<PlannedNode> nodes = planner.take();

  // Every offset is known before writing: nodes take a fixed number of
  // blocks, files follow in id order.
  const std::uint64_t node_stride =
      std::uint64_t{blocks_for(kNodeSize, spec.block_size)} * spec.block_size;
  // Nodes start right after the header prefix, and each takes the same number of blocks, so node n
  // sits at kHeaderEnd + n * node_stride.
  std::uint64_t at = kHeaderEnd;
  for (std::size_t n = 0; n < nodes.size(); ++n, at += node_stride) {
    built.node_offsets.push_back(static_cast<std::uint32_t>(at));
  }
  const std::uint64_t max_offset = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> file_offsets(spec.files.size());
  for (std::size_t i : order) {
    // Checked before each file so that the 32-bit cast of its offset is exact.
    if (at > max_offset) throw std::length_error("archive would exceed 32-bit offsets");
    file_offsets[i] = static_cast<std::uint32_t>(at);
    // Example: block size 1024 leaves 1020 bytes of payload, so 2500 stored bytes take 3 blocks
    // (3072 bytes); an empty file still takes one block.
    at += std::uint64_t{blocks_for(stored(i).size(), spec.block_size)} * spec.block_size;
  }
  if (at > max_offset) throw std::length_error("archive would exceed 32-bit offsets");

  for (std::size_t i = 0; i < spec.files.size(); ++i) {
    const FileSpec& f = spec.files[i];
    const DatFileEntry entry{.bit_flags = f.extra_flags | (f.compress ? 1U : 0U),
                             .id = f.id,
                             .offset = file_offsets[i],
                             .size = static_cast<std::uint32_t>(stored(i).size()),
                             .timestamp = f.timestamp,
                             .version = f.version};
    built.entries.emplace(f.id, entry);
  }

  ArchiveImage image(spec.block_size);
  image.reserve(at);
  image.header().magic = spec.magic;
  image.header().dataset = spec.dataset;
  // The first planned node is the root, because the plan is in pre-order.
  image.header().root_offset = built.node_offsets.front();
  for (const PlannedNode& planned : nodes) {
    NodeSpec node;
    for (std::size_t c = 0; c < planned.children.size(); ++c) {
      node.branches[c] = built.node_offsets[planned.children[c]];
    }
    for (std::size_t i : planned.files)
      node.entries.push_back(built.entries.at(spec.files[i].id));
    image.append_node(node);
  }
  for (std::size_t i : order)
    image.append_chain(stored(i));
  // Catches any difference between blocks_for and what append_chain actually writes.
  if (image.size() != at) throw std::logic_error("archive layout differs from its plan");

  built.root_offset = image.header().root_offset;
  built.header = image.header();
  built.bytes = image.take_bytes();
  // take_bytes() writes file_size into the bytes only; the header copy taken beforehand is given
  // the same value here.
  built.header.file_size = static_cast<std::uint32_t>(built.bytes.size());
  return built;
}

}  // namespace ostrel_dat::fixture
