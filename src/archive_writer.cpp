// ArchiveWriter: files placed as they come, the directory planned once all of
// them are, the header area written last.
#include "ostrel_dat/archive_writer.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <utility>

#include "directory_plan.hpp"
#include "ostrel_dat/dat_format.hpp"
#include "ostrel_dat/header_fields.hpp"
#include "ostrel_dat/hex.hpp"
#include "staged_writes.hpp"
#include "write_layout.hpp"

namespace ostrel_dat {
namespace {

using detail::chain_length;
using detail::first_block_offset;

std::optional<DatError> block_size_error(std::uint32_t block_size) {
  // Any size from kMinBlockSize up is accepted; smaller sizes get the error below.
  if (block_size >= ArchiveWriter::kMinBlockSize) return std::nullopt;
  return DatError::other("block size " + std::to_string(block_size) +
                         " is below 8: a block holds a 4-byte link and at least 4 bytes of data");
}

std::string too_large(std::uint64_t size) {
  return "the archive would have " + std::to_string(size) +
         " bytes, more than 32-bit offsets reach (4294967295)";
}

// Stores little-endian: 0x12345678 is written as 78 56 34 12.
void store_u32(std::uint8_t* p, std::uint32_t value) noexcept {
  for (int shift = 0; shift < 32; shift += 8)
    *p++ = static_cast<std::uint8_t>((value >> shift) & 0xFFU);
}

// The 400-byte header area: zeros, then the header at 320.
std::array<std::uint8_t, format::kHeaderOffset + format::kHeaderSize> header_area(
    const DatHeader& header) {
  // Starts all zero. Numeric fields are stored little-endian at their offsets, other fields are
  // copied as raw bytes, and bytes no field covers stay zero.
  std::array<std::uint8_t, format::kHeaderOffset + format::kHeaderSize> area{};
  for (const HeaderField& field : kHeaderFields) {
    std::uint8_t* at = area.data() + field.file_offset();
    if (field.number != nullptr) {
      store_u32(at, field.number_in(header));
    } else {
      const auto bytes = field.bytes_in(header);
      std::copy(bytes.begin(), bytes.end(), at);
    }
  }
  return area;
}

}  // namespace

ArchiveWriter::ArchiveWriter(std::unique_ptr<ArchiveSink> sink, const DatHeader& header) noexcept
    : sink_(std::move(sink)), header_(header) {
  // File size and root offset are known only once commit has written the directory.
  header_.file_size = 0;
  header_.root_offset = 0;
  // Every block is in use: nothing is free.
  header_.free_head = header_.free_tail = header_.free_count = 0;
  // Files start at the first block offset, after the header area.
  end_ = first_block_offset(header_.block_size);
}

std::expected<ArchiveWriter, DatError> ArchiveWriter::create(const std::filesystem::path& path,
                                                             const DatHeader& header) {
  // The block size is checked before the file is created, so a bad header leaves no file behind.
  if (auto refused = block_size_error(header.block_size)) return std::unexpected(*refused);
  auto sink = FileSink::create(path);
  if (!sink) return std::unexpected(sink.error());
  return create(std::move(*sink), header);
}

std::expected<ArchiveWriter, DatError> ArchiveWriter::create_in_memory(const DatHeader& header) {
  auto sink = std::make_unique<MemorySink>();
  // The raw pointer is kept because ownership moves into the writer's sink_. It is set only on
  // success and is read by take_bytes.
  MemorySink* memory = sink.get();
  auto writer = create(std::move(sink), header);
  if (writer) writer->memory_ = memory;
  return writer;
}

std::expected<ArchiveWriter, DatError> ArchiveWriter::create(std::unique_ptr<ArchiveSink> sink,
                                                             const DatHeader& header) {
  if (auto refused = block_size_error(header.block_size)) {
    // The refused sink is discarded before its owner is dropped.
    sink->discard();
    return std::unexpected(*refused);
  }
  return ArchiveWriter(std::move(sink), header);
}

// The source is left Discarded with a null memory_, so its destructor's discard returns at once.
ArchiveWriter::ArchiveWriter(ArchiveWriter&& other) noexcept
    : sink_(std::move(other.sink_)),
      memory_(std::exchange(other.memory_, nullptr)),
      header_(other.header_),
      entries_(std::move(other.entries_)),
      end_(other.end_),
      error_(std::move(other.error_)),
      state_(std::exchange(other.state_, State::Discarded)),
      staging_(std::move(other.staging_)) {}

ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&& other) noexcept {
  if (this != &other) {
    // If this writer is still Open, its own work is discarded first, before its sink is replaced.
    discard();
    sink_ = std::move(other.sink_);
    memory_ = std::exchange(other.memory_, nullptr);
    header_ = other.header_;
    entries_ = std::move(other.entries_);
    end_ = other.end_;
    error_ = std::move(other.error_);
    state_ = std::exchange(other.state_, State::Discarded);
    staging_ = std::move(other.staging_);
  }
  return *this;
}

ArchiveWriter::~ArchiveWriter() {
  // An Open writer's output is discarded. Committed, failed or already discarded writers are left
  // alone, since discard returns early for them.
  discard();
}

std::unexpected<DatError> ArchiveWriter::fail(DatError error) {
  // The first error is kept. Later calls see it again through refusal, because state_ stays
  // Failed.
  if (!error_) error_ = std::move(error);
  state_ = State::Failed;
  if (sink_) sink_->discard();
  staging_ = {};
  return std::unexpected(*error_);
}

std::optional<DatError> ArchiveWriter::refusal() const {
  // Open allows work. Failed repeats the stored error. Committed and Discarded each get their own
  // message.
  switch (state_) {
    case State::Open:
      return std::nullopt;
    case State::Failed:
      return *error_;
    case State::Committed:
      return DatError::other("archive writer: already committed");
    case State::Discarded:
      break;
  }
  return DatError::other("archive writer: discarded");
}

std::expected<void, DatError> ArchiveWriter::add_stored(const DatFileEntry& meta,
                                                        std::span<const std::uint8_t> stored) {
  if (auto refused = refusal()) return std::unexpected(*refused);
  // The bytes go in as stored. Offset and size come from placement, not from meta.
  return place({.bit_flags = meta.bit_flags,
                .id = meta.id,
                .timestamp = meta.timestamp,
                .version = meta.version},
               stored);
}

std::expected<void, DatError> ArchiveWriter::add(std::uint32_t id,
                                                 std::span<const std::uint8_t> data,
                                                 const AddOptions& options) {
  if (auto refused = refusal()) return std::unexpected(*refused);
  // Bit 0 follows the compress option and the other bits come from flags. For example, flags 0x5
  // without compression gives 0x4, and flags 0x4 with compression gives 0x5.
  const DatFileEntry entry{.bit_flags = (options.flags & ~1U) | (options.compress ? 1U : 0U),
                           .id = id,
                           .timestamp = options.timestamp,
                           .version = options.version};
  if (!options.compress) return place(entry, data);
  // The order is checked before the work of compressing.
  if (!entries_.empty() && id <= entries_.back().id) return place(entry, {});
  auto payload = compress_lrs(data, options.level);
  // A compression error fails the writer like any other write error.
  if (!payload) return fail(std::move(payload.error()));
  return place(entry, *payload);
}

std::expected<void, DatError> ArchiveWriter::place(DatFileEntry entry,
                                                   std::span<const std::uint8_t> stored) {
  // Ids must strictly ascend. An equal id gets the duplicate error and a smaller one the order
  // error, and either fails the writer.
  if (!entries_.empty()) {
    const std::uint32_t before = entries_.back().id;
    if (entry.id == before) return fail(DatError::duplicate_id(entry.id));
    if (entry.id < before)
      return fail(DatError::other("file " + hex_id(entry.id) + " added after " + hex_id(before) +
                                  ": files are added in strictly ascending id order"));
  }
  if (stored.size() > std::numeric_limits<std::uint32_t>::max())
    return fail(DatError::other("file " + hex_id(entry.id) + " has " +
                                std::to_string(stored.size()) +
                                " stored bytes, more than an entry's size holds"));
  const std::uint32_t block_size = header_.block_size;
  const std::uint64_t length = chain_length(stored.size(), block_size);
  // The directory comes after the files, so a file that leaves it no room
  // is refused now rather than at commit.
  const std::uint64_t directory = detail::directory_node_count(entries_.size() + 1) *
                                  chain_length(format::kNodeSize, block_size);
  // The directory is sized for every entry so far plus this one, so commit cannot later run out of
  // room.
  if (end_ + length + directory > kMaxArchiveSize)
    return fail(DatError::other("file " + hex_id(entry.id) +
                                " does not fit: " + too_large(end_ + length + directory)));

  detail::StagedWrites out(*sink_, staging_, end_);
  // The entry is recorded only after its bytes are flushed. On failure entries_ and end_ stay
  // unchanged.
  if (auto r = out.put_chain(block_size, stored); !r) return fail(std::move(r.error()));
  if (auto r = out.flush(); !r) return fail(std::move(r.error()));
  // The fit check above keeps end_ plus length within kMaxArchiveSize, which is what this 32-bit
  // offset relies on.
  entry.offset = static_cast<std::uint32_t>(end_);
  entry.size = static_cast<std::uint32_t>(stored.size());
  entries_.push_back(entry);
  end_ += length;
  return {};
}

std::expected<void, DatError> ArchiveWriter::write_directory() {
  const std::uint32_t block_size = header_.block_size;
  // Each node takes one chain of stride bytes, and the nodes lie back to back from end_. Node i is
  // at first + i × stride.
  const std::uint64_t stride = chain_length(format::kNodeSize, block_size);
  const detail::DirectoryPlan plan(entries_.size());
  const std::vector<detail::PlannedNode>& nodes = plan.nodes();
  const std::uint64_t first = end_;
  const std::uint64_t end = first + nodes.size() * stride;
  if (end > kMaxArchiveSize)
    return std::unexpected(DatError::other("the directory does not fit: " + too_large(end)));
  const auto offset_of = [&](std::size_t node) {
    return static_cast<std::uint32_t>(first + node * stride);
  };

  detail::StagedWrites out(*sink_, staging_, first);
  std::array<std::uint8_t, format::kNodeSize> bytes{};
  for (const detail::PlannedNode& node : nodes) {
    // One buffer serves every node, so it is zeroed to clear the previous node's child offsets and
    // entries.
    bytes.fill(0);
    for (std::size_t c = 0; c < node.child_count; ++c)
      store_u32(bytes.data() + 4 * c, offset_of(node.first_child + c));
    store_u32(bytes.data() + format::kNodeEntryCountPos,
              static_cast<std::uint32_t>(node.key_count));
    std::uint8_t* at = bytes.data() + format::kNodeEntriesPos;
    for (std::size_t k = 0; k < node.key_count; ++k) {
      const DatFileEntry& e = entries_[plan.key(node, k)];
      for (const std::uint32_t field :
           {e.bit_flags, e.id, e.offset, e.size, e.timestamp, e.version}) {
        store_u32(at, field);
        at += 4;
      }
    }
    if (auto r = out.put_chain(block_size, bytes); !r) return r;
  }
  if (auto r = out.flush(); !r) return r;
  // The plan puts the root last. With 3 nodes, the root is at first + 2 × stride. With no files
  // there are no nodes and the root offset is 0.
  header_.root_offset = nodes.empty() ? 0 : offset_of(nodes.size() - 1);
  end_ = end;
  header_.file_size = static_cast<std::uint32_t>(end_);
  return {};
}

std::expected<void, DatError> ArchiveWriter::write_header_area() {
  // Writes from offset 0: the header area, then zeros up to the first block offset. It must run
  // after write_directory, because the header holds the root offset and file size.
  detail::StagedWrites out(*sink_, staging_, 0);
  const auto area = header_area(header_);
  if (auto r = out.put(area); !r) return r;
  if (auto r = out.put_zeros(first_block_offset(header_.block_size) - area.size()); !r) return r;
  return out.flush();
}

std::expected<void, DatError> ArchiveWriter::commit() {
  // The order is fixed: the directory fills in the root offset and file size, the header records
  // them, and then the sink commits. Any failure fails the writer, and a commit leaves it refusing
  // further work.
  if (auto refused = refusal()) return std::unexpected(*refused);
  if (auto r = write_directory(); !r) return fail(std::move(r.error()));
  if (auto r = write_header_area(); !r) return fail(std::move(r.error()));
  if (auto r = sink_->commit(); !r) return fail(std::move(r.error()));
  state_ = State::Committed;
  staging_ = {};
  return {};
}

void ArchiveWriter::discard() noexcept {
  // Only an Open writer is discarded, so committed output is never thrown away.
  if (state_ != State::Open) return;
  state_ = State::Discarded;
  if (sink_) sink_->discard();
  staging_ = {};
}

std::vector<std::uint8_t> ArchiveWriter::take_bytes() noexcept {
  // Bytes come only after a commit, and only from a writer made by create_in_memory. Otherwise the
  // result is empty.
  if (state_ != State::Committed || memory_ == nullptr) return {};
  return memory_->take_bytes();
}

std::expected<std::uint64_t, DatError> ArchiveWriter::archive_size(
    std::uint32_t block_size, std::span<const std::uint64_t> stored_sizes) {
  if (auto refused = block_size_error(block_size)) return std::unexpected(*refused);
  std::uint64_t total = first_block_offset(block_size);
  for (const std::uint64_t size : stored_sizes) {
    // No archive holds such a file; the sum would only overflow.
    if (size > kMaxArchiveSize) return std::numeric_limits<std::uint64_t>::max();
    total += chain_length(size, block_size);
  }
  return total + detail::directory_node_count(stored_sizes.size()) *
                     chain_length(format::kNodeSize, block_size);
}

}  // namespace ostrel_dat
