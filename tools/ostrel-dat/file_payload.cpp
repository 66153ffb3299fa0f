#include "file_payload.hpp"

#include "ostrel_dat/decompress.hpp"

namespace ostrel_dat::cli {

std::vector<std::uint8_t> expand_stored(const DatFileEntry& entry,
                                        std::vector<std::uint8_t> stored) {
  if (!entry.is_compressed()) return stored;
  return decompress_lrs(stored);
}

std::expected<std::vector<std::uint8_t>, DatError> fetch_expanded(const DatDatabase& db,
                                                                  const DatFileEntry& entry) {
  auto stored = db.read_file_data(entry.offset, entry.size);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return expand_stored(entry, std::move(*stored));
}

}  // namespace ostrel_dat::cli
