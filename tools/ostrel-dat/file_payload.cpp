/*
 * Fetches a file's bytes as readers see them. fetch_expanded reads the whole stored payload and
 * passes it to expand_if_compressed. declared_size reads only the four-byte little-endian size at
 * the head of a compressed payload.
 */
#include "file_payload.hpp"

#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/decompress.hpp"

namespace ostrel_dat::cli {

// A compressed payload starts with its expanded size.
std::optional<std::uint32_t> declared_size(const DatDatabase& db, const DatFileEntry& entry) {
  if (!entry.is_compressed()) return entry.size;
  // A payload shorter than four bytes cannot hold that size prefix.
  if (entry.size < 4) return std::nullopt;
  auto head = db.read_file_data(entry.offset, 4);
  if (!head) return std::nullopt;
  return ByteCursor::load_u32_le(head->data());
}

std::expected<std::vector<std::uint8_t>, DatError> fetch_expanded(const DatDatabase& db,
                                                                  const DatFileEntry& entry) {
  auto stored = db.read_file_data(entry.offset, entry.size);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return expand_if_compressed(entry, std::move(*stored));
}

}  // namespace ostrel_dat::cli
