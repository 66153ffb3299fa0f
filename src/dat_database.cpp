// Opening an archive, gathering block chains and fetching files.
#include "ostrel_dat/dat_database.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "ostrel_dat/decompress.hpp"

namespace ostrel_dat {
namespace {

std::string hex(std::uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%08llX", static_cast<unsigned long long>(value));
  return buf;
}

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

}  // namespace

std::expected<DatDatabase, DatError> DatDatabase::open(const std::filesystem::path& path) {
  auto file = ReadOnlyFile::open(path);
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
  std::vector<std::uint8_t> buffer(size);
  const std::uint32_t block_size = header_.block_size;
  const std::size_t block_data_size = block_size > 4 ? block_size - 4 : 0;
  std::size_t filled = 0;
  std::uint64_t current = offset;
  // Offsets of the blocks reached through links. A chain that comes back to a
  // block it has passed would repeat the same bytes; that is checked once the
  // chain is gathered, which costs 4 bytes per block and no work per block.
  std::vector<std::uint32_t> followed;
  while (filled < size) {
    const std::size_t to_read = std::min<std::size_t>(size - filled, block_data_size);
    auto link = file_.read_block_at(std::span(buffer).subspan(filled, to_read), current);
    if (!link) return std::unexpected(DatError(link.error()));
    if (*link == 0) {
      // The last block supplies everything still missing, in one run.
      filled += to_read;
      if (filled < size) {
        auto rest =
            file_.read_exact_at_compat(std::span(buffer).subspan(filled), current + 4 + to_read);
        if (!rest) return std::unexpected(DatError(rest.error()));
      }
      break;
    }
    if (block_data_size == 0) {
      return std::unexpected(DatError::corruption("block size " + std::to_string(block_size) +
                                                  " leaves no room for data in the chain at " +
                                                  hex(offset)));
    }
    filled += to_read;
    if (filled == size) break;  // the completing block's link is not followed
    if (followed.empty()) followed.push_back(offset);
    followed.push_back(*link);
    current = *link;
  }
  if (!followed.empty()) {
    std::sort(followed.begin(), followed.end());
    if (auto dup = std::adjacent_find(followed.begin(), followed.end()); dup != followed.end()) {
      return std::unexpected(DatError::corruption("block chain starting at " + hex(offset) +
                                                  " passes block " + hex(*dup) + " twice"));
    }
  }
  return buffer;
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
  auto stored = read_file_data(it->second.offset, it->second.size);
  if (!stored || !it->second.is_compressed()) return stored;
  return decompress_lrs(*stored);
}

}  // namespace ostrel_dat
