// Opening an archive, gathering block chains and fetching files.
#include "ostrel_dat/dat_database.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "hex.hpp"
#include "ostrel_dat/decompress.hpp"

namespace ostrel_dat {
namespace {

using detail::hex;

std::expected<DatHeader, DatError> read_header(const ReadOnlyFile& file) {
  std::array<std::uint8_t, DatHeader::kSize> raw{};
  auto got = file.read_up_to_at(raw, DatHeader::kFileOffset);
  if (!got) {
    return std::unexpected(
        DatError(BinReadError::io(got.error()).add_context(field_context("magic", "DatHeader"))));
  }
  ByteCursor cursor(std::span(raw.data(), *got));
  auto header = DatHeader::read(cursor);
  if (!header)
    return std::unexpected(DatError(header.error().offset_position(DatHeader::kFileOffset)));
  return *header;
}

// The two read methods gather a block chain through the same walk
// (gather_chain), so they make the same decisions and fail in the same way;
// they differ only in how a block's link and payload are got and where the
// payload goes.
//
// Positioned reads need somewhere to read into: the result is allocated, at
// its final size, up front, and every block costs one vectored read of its
// link and payload.
class PositionedGather {
 public:
  PositionedGather(const ReadOnlyFile& file, std::uint32_t size) : file_(file), buffer_(size) {}

  // The link of the block at `at`, after copying the `n` payload bytes that
  // follow it to the result.
  std::expected<std::uint32_t, std::error_code> block(std::uint64_t at, std::size_t n) {
    auto link = file_.read_block_at(std::span(buffer_).subspan(filled_, n), at);
    if (link) filled_ += n;
    return link;
  }
  // Copies the `n` bytes at `at` to the result.
  std::expected<void, std::error_code> run(std::uint64_t at, std::size_t n) {
    auto read = file_.read_exact_at_compat(std::span(buffer_).subspan(filled_, n), at);
    if (read) filled_ += n;
    return read;
  }
  std::vector<std::uint8_t> take() { return std::move(buffer_); }

  // Called for every link followed. Reading a link again would cost a system
  // call, so the offsets of the blocks passed are kept as the walk goes.
  void followed(std::uint32_t from, std::uint32_t to) {
    if (passed_.empty()) passed_.push_back(from);
    passed_.push_back(to);
  }
  // The start and the `links` blocks reached from it, in chain order.
  std::vector<std::uint32_t> passed(std::uint32_t /*start*/, std::size_t /*links*/) {
    return std::move(passed_);
  }

 private:
  const ReadOnlyFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t filled_ = 0;
  std::vector<std::uint32_t> passed_;
};

// From a mapping the payloads are appended to a result reserved up front, so
// each byte is written once (no zero fill before the copy).
class MappedGather {
 public:
  MappedGather(std::span<const std::uint8_t> map, std::uint32_t size) : map_(map) {
    buffer_.reserve(size);
  }

  std::expected<std::uint32_t, std::error_code> block(std::uint64_t at, std::size_t n) {
    if (!holds(at, 4 + n)) return unexpected_eof();
    const std::uint8_t* p = map_.data() + at;
    // A block's payload goes over in pieces of at most 256 bytes: for
    // 1020-byte payloads that measured about a fifth faster than one copy
    // call each (x86-64 glibc, whose copies up to 256 bytes need no loop), and
    // it costs nothing measurable for smaller blocks.
    for (std::size_t done = 0; done < n;) {
      const std::size_t piece = std::min<std::size_t>(n - done, kCopyPiece);
      buffer_.insert(buffer_.end(), p + 4 + done, p + 4 + done + piece);
      done += piece;
    }
    return ByteCursor::load_u32_le(p);
  }
  std::expected<void, std::error_code> run(std::uint64_t at, std::size_t n) {
    if (!holds(at, n)) return unexpected_eof();
    const std::uint8_t* p = map_.data() + at;
    buffer_.insert(buffer_.end(), p, p + n);
    return {};
  }
  std::vector<std::uint8_t> take() { return std::move(buffer_); }

  // Links in the map cost nothing to read again, so nothing is kept while
  // walking; the rare chain that needs its blocks listed is walked again.
  void followed(std::uint32_t /*from*/, std::uint32_t /*to*/) {}
  std::vector<std::uint32_t> passed(std::uint32_t start, std::size_t links) {
    std::vector<std::uint32_t> blocks{start};
    blocks.reserve(links + 1);
    for (std::size_t i = 0; i < links; ++i)  // every one of these blocks was in bounds
      blocks.push_back(ByteCursor::load_u32_le(map_.data() + blocks.back()));
    return blocks;
  }

 private:
  bool holds(std::uint64_t at, std::size_t n) const {
    return at <= map_.size() && map_.size() - at >= n;
  }
  static std::unexpected<std::error_code> unexpected_eof() {
    return std::unexpected(make_error_code(IoErrc::UnexpectedEof));
  }

  static constexpr std::size_t kCopyPiece = 256;

  std::span<const std::uint8_t> map_;
  std::vector<std::uint8_t> buffer_;
};

// Gathers `size` (> 0) bytes from the chain that starts at `offset`. Every
// block supplies block_size - 4 bytes after its link, except that a block
// whose link is 0 supplies all bytes still missing in one run; the link of the
// block that completes the item is read but not followed.
template <class Gather>
std::expected<std::vector<std::uint8_t>, DatError> gather_chain(Gather& gather,
                                                                std::uint32_t offset,
                                                                std::uint32_t size,
                                                                std::uint32_t block_size) {
  const std::size_t block_data_size = block_size > 4 ? block_size - 4 : 0;
  std::size_t filled = 0;
  std::uint64_t current = offset;
  // A chain that comes back to a block it has passed would repeat the same
  // bytes. Chains whose blocks ascend through the file, as written chains
  // mostly do, cannot; any other chain is checked for a repeated block once
  // it is gathered.
  std::size_t links = 0;
  bool ascending = true;
  while (filled < size) {
    const std::size_t to_read = std::min<std::size_t>(size - filled, block_data_size);
    auto link = gather.block(current, to_read);
    if (!link) return std::unexpected(DatError(link.error()));
    filled += to_read;
    if (*link == 0) {
      if (filled < size) {
        auto rest = gather.run(current + 4 + to_read, size - filled);
        if (!rest) return std::unexpected(DatError(rest.error()));
      }
      break;
    }
    if (block_data_size == 0) {
      return std::unexpected(DatError::corruption("block size " + std::to_string(block_size) +
                                                  " leaves no room for data in the chain at " +
                                                  hex(offset)));
    }
    if (filled == size) break;
    gather.followed(static_cast<std::uint32_t>(current), *link);
    ascending = ascending && *link > current;
    current = *link;
    ++links;
  }
  if (!ascending) {
    auto blocks = gather.passed(offset, links);
    std::sort(blocks.begin(), blocks.end());
    if (auto dup = std::adjacent_find(blocks.begin(), blocks.end()); dup != blocks.end()) {
      return std::unexpected(DatError::corruption("block chain starting at " + hex(offset) +
                                                  " passes block " + hex(*dup) + " twice"));
    }
  }
  return gather.take();
}

// The stored bytes of an item when the mapped file holds them in one run: the
// first block completes the item, or its link is 0. Empty when they do not,
// or when they lie beyond the end of the file (reading them through the chain
// then gives the error).
std::span<const std::uint8_t> mapped_run(std::span<const std::uint8_t> map, std::uint32_t offset,
                                         std::uint32_t size, std::uint32_t block_size) {
  const std::uint64_t end = std::uint64_t{offset} + 4 + size;
  if (size == 0 || end > map.size()) return {};
  const bool one_block = block_size > 4 && size <= block_size - 4;
  if (!one_block && ByteCursor::load_u32_le(map.data() + offset) != 0) return {};
  return map.subspan(std::uint64_t{offset} + 4, size);
}

}  // namespace

std::expected<DatDatabase, DatError> DatDatabase::open(const std::filesystem::path& path,
                                                       OpenOptions options) {
  auto file = ReadOnlyFile::open(path, options.read_method);
  if (!file) return std::unexpected(DatError::path_error(path, file.error()));
  auto header = read_header(*file);
  if (!header) return std::unexpected(std::move(header.error()));
  DatDatabase db(std::move(*file), *header);
  if (auto walked = db.read_directory(); !walked) return std::unexpected(std::move(walked.error()));
  return db;
}

std::expected<std::vector<std::uint8_t>, DatError> DatDatabase::read_file_data(
    std::uint32_t offset, std::uint32_t size) const {
  if (size == 0) return std::vector<std::uint8_t>{};
  // A chain cannot hold more bytes than the file; refusing here keeps a
  // damaged size from allocating up to 4 GiB.
  if (size > file_.size()) {
    return std::unexpected(DatError::corruption(
        "item of " + std::to_string(size) + " bytes at offset " + hex(offset) +
        " is larger than the archive (" + std::to_string(file_.size()) + " bytes)"));
  }
  if (file_.method() == ReadMethod::MemoryMap) {
    MappedGather gather(file_.mapped(), size);
    return gather_chain(gather, offset, size, header_.block_size);
  }
  PositionedGather gather(file_, size);
  return gather_chain(gather, offset, size, header_.block_size);
}

std::expected<std::vector<std::uint8_t>, DatError> DatDatabase::get_stored_file(
    std::uint32_t id) const {
  auto it = files_.find(id);
  if (it == files_.end()) return std::unexpected(DatError::not_found(id));
  return read_file_data(it->second.offset, it->second.size);
}

std::expected<std::vector<std::uint8_t>, DatError> DatDatabase::get_file(std::uint32_t id) const {
  auto it = files_.find(id);
  if (it == files_.end()) return std::unexpected(DatError::not_found(id));
  if (it->second.is_compressed() && file_.method() == ReadMethod::MemoryMap) {
    // Stored bytes that lie in one run are expanded straight from the map.
    const auto run =
        mapped_run(file_.mapped(), it->second.offset, it->second.size, header_.block_size);
    if (!run.empty()) return decompress_lrs(run);
  }
  auto stored = read_file_data(it->second.offset, it->second.size);
  if (!stored || !it->second.is_compressed()) return stored;
  return decompress_lrs(*stored);
}

}  // namespace ostrel_dat
