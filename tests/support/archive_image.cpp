/*
 * Low-level archive writing: little-endian u32 helpers, encoders for entries, the header and
 * directory nodes, and ArchiveImage. ArchiveImage grows a byte vector that starts with a zeroed
 * kHeaderEnd prefix. Data is appended as chains of fixed-size blocks, each starting with a 4-byte
 * link to the next block (0 in the last), and each append returns the chain's first offset. The
 * patch methods overwrite bytes already written, with bounds checks. header_ is encoded into the
 * prefix only by bytes() or take_bytes(), so header changes made before those calls are included.
 */
#include "support/archive_image.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace ostrel_dat::fixture {
namespace {

// Images never exceed 2^32 - 1 bytes, so every offset fits in a uint32.
constexpr std::uint64_t kMaxImage = std::numeric_limits<std::uint32_t>::max();

void require_within(std::uint64_t at, std::uint64_t count, std::uint64_t size) {
  // at is checked against size first, so size - at cannot wrap and at + count is never computed.
  if (at > size || count > size - at) throw std::out_of_range("patch beyond the image");
}

// Appends little-endian fields one after another.
class FieldWriter {
 public:
  explicit FieldWriter(std::span<std::uint8_t> out) : out_(out) {}
  void u32(std::uint32_t value) {
    put_u32(out_, pos_, value);
    pos_ += 4;
  }
  void bytes(std::span<const std::uint8_t> data) {
    std::copy(data.begin(), data.end(), out_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ += data.size();
  }

 private:
  std::span<std::uint8_t> out_;
  std::size_t pos_ = 0;
};

}  // namespace

void put_u32(std::span<std::uint8_t> bytes, std::uint64_t at, std::uint32_t value) {
  require_within(at, 4, bytes.size());
  for (std::size_t i = 0; i < 4; ++i) {
    // Least significant byte first: 0x12345678 is stored as 78 56 34 12.
    bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  require_within(at, 4, bytes.size());
  return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) |
         (std::uint32_t{bytes[at + 2]} << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

std::array<std::uint8_t, DatFileEntry::kSize> encode_entry(const DatFileEntry& entry) {
  std::array<std::uint8_t, DatFileEntry::kSize> out{};
  FieldWriter w(out);
  // Fields are written in their order in the file: flags, id, offset, size, timestamp, version.
  w.u32(entry.bit_flags);
  w.u32(entry.id);
  w.u32(entry.offset);
  w.u32(entry.size);
  w.u32(entry.timestamp);
  w.u32(entry.version);
  return out;
}

std::array<std::uint8_t, DatHeader::kSize> encode_header(const DatHeader& header) {
  std::array<std::uint8_t, DatHeader::kSize> out{};
  FieldWriter w(out);
  for (std::uint32_t v : {header.magic, header.block_size, header.file_size, header.dataset,
                          header.subset, header.free_head, header.free_tail, header.free_count,
                          header.root_offset, header.new_lru, header.old_lru, header.use_lru,
                          header.master_map_id, header.engine_version, header.game_version}) {
    w.u32(v);
  }
  // The version string sits between game_version and version_minor.
  w.bytes(header.version_string);
  w.u32(header.version_minor);
  return out;
}

std::vector<std::uint8_t> encode_node(const NodeSpec& node) {
  std::vector<std::uint8_t> out(kNodeSize, 0);
  for (std::size_t slot = 0; slot < kNodeBranches; ++slot) {
    put_u32(out, node_branch_pos(slot), node.branches[slot]);
  }
  // A set entry_count is written in place of the real count, so the two can disagree; at most
  // kNodeMaxEntries entries are written either way.
  const auto count = node.entry_count.value_or(static_cast<std::uint32_t>(node.entries.size()));
  put_u32(out, kNodeEntryCountPos, count);
  const std::size_t written = std::min(node.entries.size(), kNodeMaxEntries);
  for (std::size_t i = 0; i < written; ++i) {
    const auto entry = encode_entry(node.entries[i]);
    std::copy(entry.begin(), entry.end(),
              out.begin() + static_cast<std::ptrdiff_t>(node_entry_pos(i)));
  }
  return out;
}

std::size_t blocks_for(std::uint64_t size, std::uint32_t block_size) {
  // The 4-byte link is not payload; callers keep block_size at 5 or more, so payload is never
  // zero.
  const std::uint64_t payload = block_size - 4U;
  // With block size 1024, 1020 bytes take 1 block and 1021 take 2; size 0 still takes one block,
  // so every chain has a first block.
  return size == 0 ? 1 : static_cast<std::size_t>((size + payload - 1) / payload);
}

ArchiveImage::ArchiveImage(std::uint32_t block_size)
    : block_size_(block_size), image_(kHeaderEnd, 0) {
  if (block_size < 5) throw std::invalid_argument("block size must leave room for payload");
  header_.magic = DatHeader::kMagic;
  header_.block_size = block_size;
}

void ArchiveImage::reserve(std::uint64_t total_size) {
  // Clamped to kMaxImage so that the cast to size_t fits.
  image_.reserve(static_cast<std::size_t>(std::min(total_size, kMaxImage)));
}

std::uint32_t ArchiveImage::end_offset() const {
  return static_cast<std::uint32_t>(image_.size());
}

std::uint32_t ArchiveImage::append_raw(std::span<const std::uint8_t> data) {
  // Written as a subtraction so the size check itself cannot overflow.
  if (data.size() > kMaxImage - image_.size()) {
    throw std::length_error("archive image would exceed 32-bit offsets");
  }
  const std::uint32_t at = end_offset();
  image_.insert(image_.end(), data.begin(), data.end());
  return at;
}

std::uint32_t ArchiveImage::append_chain(std::span<const std::uint8_t> data) {
  const std::size_t payload = block_size_ - 4U;
  const std::size_t blocks = blocks_for(data.size(), block_size_);
  const std::uint64_t total = std::uint64_t{blocks} * block_size_;
  if (total > kMaxImage - image_.size()) {
    throw std::length_error("archive image would exceed 32-bit offsets");
  }
  const std::uint32_t first = end_offset();
  // resize zero-fills, so the unused tail of the last block stays zero.
  image_.resize(image_.size() + static_cast<std::size_t>(total), 0);
  std::uint8_t* out = image_.data() + first;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t from = b * payload;
    // A full payload for inner blocks, the remainder for the last, and 0 for the single block of
    // an empty chain.
    const std::size_t count = std::min(payload, data.size() - std::min(from, data.size()));
    const bool last = b + 1 == blocks;
    const auto next =
        last ? 0U : static_cast<std::uint32_t>(block_offset(first, b + 1, block_size_));
    put_u32(image_, first + std::uint64_t{b} * block_size_, next);
    // out is taken after the resize, so it points into the current buffer.
    if (count > 0) std::memcpy(out + b * block_size_ + 4, data.data() + from, count);
  }
  return first;
}

std::uint32_t ArchiveImage::append_node(const NodeSpec& node) {
  return append_chain(encode_node(node));
}

void ArchiveImage::patch_u32(std::uint64_t at, std::uint32_t value) {
  put_u32(image_, at, value);
}

void ArchiveImage::patch_bytes(std::uint64_t at, std::span<const std::uint8_t> data) {
  require_within(at, data.size(), image_.size());
  std::copy(data.begin(), data.end(), image_.begin() + static_cast<std::ptrdiff_t>(at));
}

void ArchiveImage::patch_chain_u32(std::uint32_t chain, std::uint64_t pos, std::uint32_t value) {
  for (std::uint64_t i = 0; i < 4; ++i) {
    // Each of the four bytes is located separately from its position in the chain, so a value may
    // straddle a block boundary.
    const std::uint64_t at = chain_byte(chain, pos + i);
    require_within(at, 1, image_.size());
    image_[at] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

void ArchiveImage::write_header(std::span<std::uint8_t> out) const {
  DatHeader header = header_;
  // A file_size of 0 means the size of the buffer being written; a nonzero value set by the caller
  // is written as it is.
  if (header.file_size == 0) header.file_size = static_cast<std::uint32_t>(out.size());
  const auto encoded = encode_header(header);
  std::copy(encoded.begin(), encoded.end(),
            out.begin() + static_cast<std::ptrdiff_t>(DatHeader::kFileOffset));
}

std::vector<std::uint8_t> ArchiveImage::bytes() const {
  // A copy, so the image can keep growing after this call.
  std::vector<std::uint8_t> out = image_;
  write_header(out);
  return out;
}

std::vector<std::uint8_t> ArchiveImage::take_bytes() {
  write_header(image_);
  std::vector<std::uint8_t> out = std::move(image_);
  // Resets the image to a fresh zeroed prefix; header_ and block_size_ are kept.
  image_.assign(kHeaderEnd, 0);
  return out;
}

}  // namespace ostrel_dat::fixture
