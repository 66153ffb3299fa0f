#include "mount_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "archive.hpp"
#include "ostrel_dat/hex.hpp"

namespace ostrel_dat::cli::mount {
namespace {

long copy_out(std::span<const std::uint8_t> bytes, std::uint64_t pos, std::span<std::uint8_t> out) {
  if (pos >= bytes.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(out.size(), bytes.size() - pos);
  std::memcpy(out.data(), bytes.data() + pos, n);
  return static_cast<long>(n);
}

// A file kept as it is stored: each read gathers just the blocks it covers.
// The chain is walked on the first read, not on open, since the kernel
// opens a file again to serve pages it already holds.
class StoredFile final : public OpenFile {
 public:
  StoredFile(const MountFiles& files, const Node& node) : files_(files), node_(node) {}

  long read(std::uint64_t pos, std::span<std::uint8_t> out) override {
    if (pos >= node_.entry.size) return 0;
    const std::vector<ChainBlock>* blocks = walked();
    if (blocks == nullptr) return -EIO;
    out = out.first(std::min<std::uint64_t>(out.size(), node_.entry.size - pos));
    auto got = db().read_chain_range(*blocks, pos, out);
    if (!got) {
      files_.report_failure(node_, got.error().message());
      return -EIO;
    }
    return static_cast<long>(*got);
  }

 private:
  const DatDatabase& db() const { return files_.reads().archives()[node_.archive].db; }

  // The chain's blocks, walked once; null when the walk failed (reported
  // once per open file).
  const std::vector<ChainBlock>* walked() {
    if (ready_.load(std::memory_order_acquire)) return &blocks_;
    const std::lock_guard lock(mutex_);
    if (ready_.load(std::memory_order_relaxed)) return &blocks_;
    if (failed_) return nullptr;
    auto blocks = db().chain_blocks(node_.entry);
    if (!blocks) {
      failed_ = true;
      files_.report_failure(node_, blocks.error().message());
      return nullptr;
    }
    blocks_ = std::move(*blocks);
    ready_.store(true, std::memory_order_release);
    return &blocks_;
  }

  const MountFiles& files_;
  const Node& node_;
  std::atomic<bool> ready_{false};
  std::mutex mutex_;
  bool failed_ = false;
  std::vector<ChainBlock> blocks_;
};

// A compressed file: expanded on its first read (through the shared cache)
// and held while it is open, so that a file larger than the cache is not
// expanded again for every read.
class CompressedFile final : public OpenFile {
 public:
  CompressedFile(const MountFiles& files, const Node& node, std::uint64_t declared)
      : files_(files), node_(node), declared_(declared) {}

  long read(std::uint64_t pos, std::span<std::uint8_t> out) override {
    SharedBytes bytes;
    {
      const std::lock_guard lock(mutex_);
      // The kernel may ask again after a failed read; the file was reported.
      if (failed_) return -EIO;
      if (!bytes_) {
        failed_ = true;
        auto got = files_.reads().expanded(node_.archive, node_.entry);
        if (!got) {
          files_.report_failure(node_, got.error().message());
          return -EIO;
        }
        // Serving fewer bytes than the size stat showed would pass for a
        // complete file.
        if ((*got)->size() != declared_) {
          files_.report_failure(node_, "expands to " + std::to_string((*got)->size()) +
                                           " bytes, not the " + std::to_string(declared_) +
                                           " it declares");
          return -EIO;
        }
        bytes_ = std::move(*got);
        failed_ = false;
      }
      bytes = bytes_;
    }
    return copy_out(*bytes, pos, out);
  }

 private:
  const MountFiles& files_;
  const Node& node_;
  const std::uint64_t declared_;
  std::mutex mutex_;
  SharedBytes bytes_;
  bool failed_ = false;
};

// Bytes made when the file was opened (texts) or with the mount (summary).
class MadeFile final : public OpenFile {
 public:
  explicit MadeFile(std::string bytes) : bytes_(std::move(bytes)) {}
  long read(std::uint64_t pos, std::span<std::uint8_t> out) override {
    return copy_out(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()), pos, out);
  }

 private:
  const std::string bytes_;
};

}  // namespace

void MountFiles::report_failure(const Node& node, std::string_view message) const {
  const MountedArchive& archive = reads_.archives()[node.archive];
  std::string line = "ostrel-dat: " + archive_name(archive.path) + ": " +
                     hex_id(node.entry.id) + ": ";
  line += message;
  report_(line);
}

std::int64_t MountFiles::size_of(std::uint32_t number) const {
  if (const std::int64_t known = tree_.known_size(number); known != MountTree::kUnknown) {
    return known == MountTree::kFailed ? -EIO : known;
  }
  const Node& node = tree_.node(number);
  std::int64_t size = MountTree::kFailed;
  std::string failure;
  if (node.kind == NodeKind::File) {
    auto declared = reads_.archives()[node.archive].db.declared_size(node.entry);
    if (declared) size = *declared; else failure = declared.error().message();
  } else if (node.kind == NodeKind::Texts) {
    auto texts = reads_.texts_tsv(node.archive, node.entry.id);
    if (texts) size = static_cast<std::int64_t>(texts->size()); else failure = texts.error();
  }
  // Of threads asking at once, the first to settle the size reports it.
  if (tree_.settle_size(number, size) && size == MountTree::kFailed) report_failure(node, failure);
  return size_of(number);
}

int MountFiles::stat(std::string_view path, struct stat& st) const {
  const std::uint32_t number = tree_.find(path);
  if (number == MountTree::kNone) return -ENOENT;
  return stat(number, st);
}

int MountFiles::stat(std::uint32_t number, struct stat& st) const {
  const Node& node = tree_.node(number);
  st = {};
  st.st_uid = ::getuid();
  st.st_gid = ::getgid();
  st.st_mtim.tv_sec = node.mtime;
  st.st_atim = st.st_ctim = st.st_mtim;
  if (node.kind == NodeKind::Folder) {
    st.st_mode = S_IFDIR | 0555;
    st.st_nlink = 2;
    for (std::uint32_t child : node.children)
      st.st_nlink += tree_.node(child).kind == NodeKind::Folder ? 1U : 0U;
    return 0;
  }
  const std::int64_t size = size_of(number);
  if (size < 0) return static_cast<int>(size);
  st.st_mode = S_IFREG | 0444;
  st.st_nlink = 1;
  st.st_size = size;
  st.st_blocks = (size + 511) / 512;
  return 0;
}

std::expected<const Node*, int> MountFiles::folder(std::string_view path) const {
  const std::uint32_t number = tree_.find(path);
  if (number == MountTree::kNone) return std::unexpected(-ENOENT);
  const Node& node = tree_.node(number);
  if (node.kind != NodeKind::Folder) return std::unexpected(-ENOTDIR);
  return &node;
}

std::expected<std::unique_ptr<OpenFile>, int> MountFiles::open(std::string_view path) const {
  const std::uint32_t number = tree_.find(path);
  if (number == MountTree::kNone) return std::unexpected(-ENOENT);
  auto file = open_node(number);
  if (file) (*file)->node_number = number;
  return file;
}

std::expected<std::unique_ptr<OpenFile>, int> MountFiles::open_node(std::uint32_t number) const {
  const Node& node = tree_.node(number);
  switch (node.kind) {
    case NodeKind::Folder:
      return std::unexpected(-EISDIR);
    case NodeKind::Summary:
      return std::make_unique<MadeFile>(tree_.summary());
    case NodeKind::Texts: {
      auto texts = reads_.texts_tsv(node.archive, node.entry.id);
      if (!texts) {
        report_failure(node, texts.error());
        return std::unexpected(-EIO);
      }
      return std::make_unique<MadeFile>(std::move(*texts));
    }
    case NodeKind::File:
      break;
  }
  if (node.entry.is_compressed()) {
    const std::int64_t size = size_of(number);
    if (size < 0) return std::unexpected(static_cast<int>(size));
    return std::make_unique<CompressedFile>(*this, node, static_cast<std::uint64_t>(size));
  }
  return std::make_unique<StoredFile>(*this, node);
}

void MountFiles::statfs(struct statvfs& st) const {
  constexpr std::uint64_t kBlock = 4096;
  std::uint64_t total = 0;
  for (const MountedArchive& archive : reads_.archives()) total += archive.db.file_size();
  st = {};
  st.f_bsize = st.f_frsize = kBlock;
  st.f_blocks = (total + kBlock - 1) / kBlock;
  st.f_files = tree_.size();
  st.f_namemax = 255;
  st.f_flag = ST_RDONLY;
}

}  // namespace ostrel_dat::cli::mount
