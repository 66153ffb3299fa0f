#include "mount_files.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive.hpp"
#include "ostrel_dat/hex.hpp"

namespace ostrel_dat::cli::mount {
namespace {

// What the per-file caches may hold: block lists (16 bytes a block) and
// texts. Both come out of the headroom the daemon has beside the cache of
// expanded files.
constexpr std::uint64_t kBlockListBytes = 8ULL << 20;
constexpr std::uint64_t kTextsBytes = 8ULL << 20;

// A file of at most this many bytes, asked for whole, is fetched whole in
// one go into the thread's buffer, without the caches: the kernel keeps its
// pages, so nothing else would ever read what they kept. The bound keeps
// the buffers of all threads within the daemon's headroom.
constexpr std::uint64_t kWholeReadBytes = 1ULL << 20;

long copy_out(std::span<const std::uint8_t> bytes, std::uint64_t pos, std::span<std::uint8_t> out) {
  if (pos >= bytes.size()) return 0;
  const std::size_t n = std::min<std::uint64_t>(out.size(), bytes.size() - pos);
  std::memcpy(out.data(), bytes.data() + pos, n);
  return static_cast<long>(n);
}

// Serving fewer bytes than the size stat showed would pass for a complete
// file.
std::string short_expansion(std::uint64_t expanded, std::uint64_t declared) {
  return "expands to " + std::to_string(expanded) + " bytes, not the " + std::to_string(declared) +
         " it declares";
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

MountFiles::MountFiles(ArchiveReads& reads, const MountTree& tree, Report report)
    : reads_(reads),
      tree_(tree),
      report_(std::move(report)),
      failed_(std::make_unique<std::atomic<bool>[]>(tree.size())),
      blocks_(kBlockListBytes),
      texts_(kTextsBytes) {}

long MountFiles::fail(std::uint32_t number, std::string_view message) {
  if (failed_[number].exchange(true)) return -EIO;
  const Node& node = tree_.node(number);
  const MountedArchive& archive = reads_.archives()[node.archive];
  std::string line = "ostrel-dat: " + archive_name(archive.path) + ": " +
                     hex_id(node.entry.id) + ": ";
  line += message;
  report_(line);
  return -EIO;
}

std::int64_t MountFiles::size_of(std::uint32_t number) {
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
    if (auto made = texts(number)) size = static_cast<std::int64_t>(made->size());
  }
  // Of threads asking at once, the first to settle the size reports it.
  if (tree_.settle_size(number, size) && size == MountTree::kFailed && !failure.empty())
    fail(number, failure);
  return size_of(number);
}

int MountFiles::stat(std::uint32_t number, struct stat& st) {
  const Node& node = tree_.node(number);
  st = {};
  st.st_ino = number + 1;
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

long MountFiles::read(std::uint32_t number, std::uint64_t pos, std::span<std::uint8_t> out) {
  const Node& node = tree_.node(number);
  // A failure is the archive's and lasts; the kernel may still ask again.
  if (failed_[number].load(std::memory_order_relaxed)) return -EIO;
  switch (node.kind) {
    case NodeKind::Folder:
      return -EISDIR;
    case NodeKind::Summary:
      return copy_out(bytes_of(tree_.summary()), pos, out);
    case NodeKind::Texts: {
      auto made = texts(number);
      return made ? copy_out(bytes_of(*made), pos, out) : -EIO;
    }
    case NodeKind::File:
      break;
  }
  if (pos == 0) {
    const std::int64_t size = size_of(number);
    if (size < 0) return -EIO;
    const auto whole = static_cast<std::uint64_t>(size);
    if (whole <= out.size() && whole <= kWholeReadBytes) return read_whole(number, whole, out);
  }
  return node.entry.is_compressed() ? read_compressed(number, pos, out)
                                    : read_stored(number, pos, out);
}

long MountFiles::read_whole(std::uint32_t number, std::uint64_t size,
                            std::span<std::uint8_t> out) {
  const Node& node = tree_.node(number);
  thread_local std::vector<std::uint8_t> fetched;
  auto got = reads_.archives()[node.archive].db.get_file_into(node.entry, fetched);
  if (!got) return fail(number, got.error().message());
  if (fetched.size() != size) return fail(number, short_expansion(fetched.size(), size));
  return copy_out(fetched, 0, out);
}

bool MountFiles::fetch_ahead(std::uint32_t number, std::vector<std::uint8_t>& out) {
  const Node& node = tree_.node(number);
  if (failed_[number].load(std::memory_order_relaxed)) return false;
  if (node.kind == NodeKind::Texts) {
    // Made once for the size a listing showed, and kept while they fit.
    auto made = texts(number);
    if (!made) return false;
    out.assign(made->begin(), made->end());
    return true;
  }
  if (node.kind != NodeKind::File) return false;
  const std::int64_t size = size_of(number);
  if (size < 0 || static_cast<std::uint64_t>(size) > kWholeReadBytes) return false;
  return reads_.archives()[node.archive].db.get_file_into(node.entry, out) &&
         out.size() == static_cast<std::uint64_t>(size);
}

// Each read gathers just the blocks it covers, from the chain's block list,
// walked on the file's first read and kept while the cache has room.
long MountFiles::read_stored(std::uint32_t number, std::uint64_t pos,
                             std::span<std::uint8_t> out) {
  const Node& node = tree_.node(number);
  if (pos >= node.entry.size) return 0;
  const DatDatabase& db = reads_.archives()[node.archive].db;
  auto blocks = blocks_.find(number);
  if (!blocks) {
    auto walked = db.chain_blocks(node.entry);
    if (!walked) return fail(number, walked.error().message());
    const std::uint64_t bytes = walked->capacity() * sizeof(ChainBlock) + sizeof(*walked);
    blocks = std::make_shared<const std::vector<ChainBlock>>(std::move(*walked));
    blocks_.keep(number, blocks, bytes);
  }
  out = out.first(std::min<std::uint64_t>(out.size(), node.entry.size - pos));
  auto got = db.read_chain_range(*blocks, pos, out);
  if (!got) return fail(number, got.error().message());
  return static_cast<long>(*got);
}

long MountFiles::read_compressed(std::uint32_t number, std::uint64_t pos,
                                 std::span<std::uint8_t> out) {
  const Node& node = tree_.node(number);
  const std::int64_t declared = size_of(number);
  if (declared < 0) return -EIO;
  auto bytes = reads_.expanded(node.archive, node.entry);
  if (!bytes) return fail(number, bytes.error().message());
  if ((*bytes)->size() != static_cast<std::uint64_t>(declared))
    return fail(number, short_expansion((*bytes)->size(), static_cast<std::uint64_t>(declared)));
  return copy_out(**bytes, pos, out);
}

std::shared_ptr<const std::string> MountFiles::texts(std::uint32_t number) {
  if (auto kept = texts_.find(number)) return kept;
  if (failed_[number].load(std::memory_order_relaxed)) return nullptr;
  const Node& node = tree_.node(number);
  auto made = reads_.texts_tsv(node.archive, node.entry.id);
  if (!made) {
    fail(number, made.error());
    return nullptr;
  }
  made->shrink_to_fit();
  const std::uint64_t bytes = made->capacity() + sizeof(std::string);
  auto shared = std::make_shared<const std::string>(std::move(*made));
  texts_.keep(number, shared, bytes);
  return shared;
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
