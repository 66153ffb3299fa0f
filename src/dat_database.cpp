// Opening an archive from its byte source, and fetching files.
#include "ostrel_dat/dat_database.hpp"

#include <array>

#include "block_chain.hpp"
#include "chain_window.hpp"
#include "directory_walk.hpp"
#include "ostrel_dat/dat_format.hpp"
#include "ostrel_dat/decompress.hpp"

namespace ostrel_dat {
namespace {

// Reads the header's bytes into a stack buffer; a read failure is reported as a BinRead error
// placed on the header's magic field.
std::expected<DatHeader, DatError> read_header(const ByteSource& source) {
  std::array<std::uint8_t, format::kHeaderSize> scratch{};
  auto bytes = source.read(format::kHeaderOffset, scratch.size(), scratch.data());
  if (!bytes) {
    return std::unexpected(
        DatError(BinReadError::io(bytes.error()).add_context(field_context("magic", "DatHeader"))));
  }
  // The cursor spans only what the read returned.
  ByteCursor cursor(*bytes);
  auto header = DatHeader::read(cursor);
  // Positions in the error count from the start of the file.
  if (!header)
    return std::unexpected(DatError(header.error().offset_position(format::kHeaderOffset)));
  return *header;
}

// The stored bytes of a compressed file, gathered to be expanded: one buffer
// per thread, kept so that a fetch allocates nothing but its result.
std::vector<std::uint8_t>& stored_buffer() {
  // thread_local keeps the vector's capacity from one fetch to the next on the same thread.
  thread_local std::vector<std::uint8_t> buffer;
  return buffer;
}

}  // namespace

std::expected<DatDatabase, DatError> DatDatabase::open_source(ByteSource source,
                                                              const OpenOptions& options) {
  auto header = read_header(source);
  if (!header) return std::unexpected(std::move(header.error()));
  // The nodes lie anywhere, so the walk reads each alone.
  auto files = detail::read_directory(source, *header);
  if (!files) return std::unexpected(std::move(files.error()));
  // Read ahead is set only after the directory walk, so it governs file fetches, not the walk.
  source.set_read_ahead(options.read_ahead);
  return DatDatabase(std::move(source), *header, std::move(*files));
}

std::expected<DatDatabase, DatError> DatDatabase::open(const std::filesystem::path& path,
                                                       OpenOptions options) {
  auto source = ByteSource::open(path, options.read_method);
  if (!source) return std::unexpected(DatError::path_error(path, source.error()));
  return open_source(std::move(*source), options);
}

std::expected<DatDatabase, DatError> DatDatabase::open_fd(int fd, OpenOptions options) {
  auto source = ByteSource::open_fd(fd, options.read_method);
  if (!source) {
    // The error's path is built from the descriptor number, for example "/dev/fd/3".
    return std::unexpected(DatError::path_error("/dev/fd/" + std::to_string(fd), source.error()));
  }
  return open_source(std::move(*source), options);
}

std::expected<DatDatabase, DatError> DatDatabase::open_memory(std::span<const std::uint8_t> bytes,
                                                              OpenOptions options) {
  // The span is handed to ByteSource::borrow, whereas the vector overload hands its bytes over by
  // move to ByteSource::adopt.
  return open_source(ByteSource::borrow(bytes), options);
}

std::expected<DatDatabase, DatError> DatDatabase::open_memory(std::vector<std::uint8_t>&& bytes,
                                                              OpenOptions options) {
  return open_source(ByteSource::adopt(std::move(bytes)), options);
}

std::expected<void, DatError> DatDatabase::read_file_data_into(
    std::uint32_t offset, std::uint32_t size, std::vector<std::uint8_t>& out) const {
  // gather_chain returns a span of the payload, which either lies in `out` or points at bytes the
  // source already holds.
  auto bytes = detail::gather_chain(source_, header_.block_size, offset, size, out);
  if (!bytes) {
    // Cleared so a failed fetch never leaves part of a payload in `out`.
    out.clear();
    return std::unexpected(std::move(bytes.error()));
  }
  // When the span points elsewhere, such as a payload lying in one run in memory, its bytes are
  // copied into `out`.
  if (bytes->data() != out.data()) out.assign(bytes->begin(), bytes->end());
  return {};
}

std::expected<void, DatError> DatDatabase::get_file_into(std::uint32_t id,
                                                         std::vector<std::uint8_t>& out) const {
  // An unknown id clears `out` and gives NotFound for that id.
  auto it = files_.find(id);
  if (it == files_.end()) {
    out.clear();
    return std::unexpected(DatError::not_found(id));
  }
  return get_file_into(it->second, out);
}

std::expected<void, DatError> DatDatabase::get_file_into(const DatFileEntry& entry,
                                                         std::vector<std::uint8_t>& out) const {
  // An uncompressed entry's bytes go to `out` exactly as stored.
  if (!entry.is_compressed()) return read_file_data_into(entry.offset, entry.size, out);
  // Stored bytes that lie in memory in one run are expanded from there.
  auto stored =
      detail::gather_chain(source_, header_.block_size, entry.offset, entry.size, stored_buffer());
  if (!stored) {
    out.clear();
    return std::unexpected(std::move(stored.error()));
  }
  decompress_lrs_into(*stored, out);
  return {};
}

std::expected<std::uint32_t, DatError> DatDatabase::declared_size(const DatFileEntry& entry) const {
  // Uncompressed entries, and compressed ones too short to hold a declared size, report entry.size
  // itself.
  if (!entry.is_compressed() || entry.size < kDeclaredSizeBytes) return entry.size;
  // A first block with room for them holds the payload's first 4 bytes right
  // after its link, whatever the link says. Read through a window, they come
  // from the read ahead that the fetch of the file will use too.
  if (header_.block_size >= format::kBlockLinkSize + kDeclaredSizeBytes) {
    // A window with no scratch of its own takes the thread's scratch, or for a source read ahead,
    // its held read.
    detail::Window window(source_);
    // With `reach` equal to the 4 bytes wanted, a plain positioned read here fetches only those
    // bytes.
    auto head = window.get(std::uint64_t{entry.offset} + format::kBlockLinkSize,
                           kDeclaredSizeBytes, kDeclaredSizeBytes);
    if (!head) return std::unexpected(DatError(head.error()));
    return ByteCursor::load_u32_le(*head);
  }
  // Blocks too small to hold the link and the 4 bytes: the first 4 payload bytes are gathered
  // along the chain instead.
  std::vector<std::uint8_t> head;
  auto read = read_file_data_into(entry.offset, kDeclaredSizeBytes, head);
  if (!read) return std::unexpected(std::move(read.error()));
  // The declared size is the little-endian u32 at the start of the payload.
  return ByteCursor::load_u32_le(head.data());
}

std::expected<std::vector<std::uint8_t>, DatError> DatDatabase::read_file_data(
    std::uint32_t offset, std::uint32_t size) const {
  std::vector<std::uint8_t> out;
  auto read = read_file_data_into(offset, size, out);
  if (!read) return std::unexpected(std::move(read.error()));
  return out;
}

std::expected<std::vector<std::uint8_t>, DatError> DatDatabase::get_file(std::uint32_t id) const {
  std::vector<std::uint8_t> out;
  auto got = get_file_into(id, out);
  if (!got) return std::unexpected(std::move(got.error()));
  give_back_reserve(out);
  return out;
}

std::expected<std::vector<std::uint8_t>, DatError> DatDatabase::get_file(
    const DatFileEntry& entry) const {
  std::vector<std::uint8_t> out;
  auto got = get_file_into(entry, out);
  if (!got) return std::unexpected(std::move(got.error()));
  give_back_reserve(out);
  return out;
}

std::expected<std::vector<std::uint8_t>, DatError> DatDatabase::get_stored_file(
    std::uint32_t id) const {
  auto it = files_.find(id);
  // Unlike get_file_into there is no output to clear; an unknown id gives NotFound.
  if (it == files_.end()) return std::unexpected(DatError::not_found(id));
  return get_stored_file(it->second);
}

std::expected<std::vector<std::uint8_t>, DatError> DatDatabase::get_stored_file(
    const DatFileEntry& entry) const {
  // Returns the bytes as stored, compressed or not, without expanding them.
  return read_file_data(entry.offset, entry.size);
}

}  // namespace ostrel_dat
