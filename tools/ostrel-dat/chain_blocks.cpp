#include "chain_blocks.hpp"

#include <algorithm>
#include <unordered_set>

#include "file_id.hpp"
#include "ostrel_dat/byte_cursor.hpp"

namespace ostrel_dat::cli {
namespace {

constexpr std::uint32_t kLink = 4;

// The link of the block at `block`. An item that starts 4 bytes earlier
// begins its payload exactly there, and 4 bytes fit in its first block, whose
// own link is therefore read but not followed.
std::expected<std::uint32_t, DatError> link_at(const DatDatabase& db, std::uint32_t block) {
  auto bytes = db.read_file_data(block - kLink, kLink);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return ByteCursor::load_u32_le(bytes->data());
}

}  // namespace

ChainBlocks chain_blocks(const DatDatabase& db, const DatFileEntry& entry, std::size_t max_blocks) {
  ChainBlocks out;
  const std::uint32_t block_size = db.header().block_size;
  if (entry.size == 0) return out;
  // Below 8 a block's payload cannot hold a link, which link_at needs.
  if (block_size < 2 * kLink) {
    out.problem = "block size " + std::to_string(block_size) + " is too small to follow a chain";
    return out;
  }
  const std::uint32_t payload = block_size - kLink;
  std::unordered_set<std::uint32_t> seen;
  std::uint32_t missing = entry.size;
  for (std::uint32_t at = entry.offset;;) {
    if (!seen.insert(at).second) {
      out.problem = "the chain comes back to block " + format_file_id(at);
      return out;
    }
    if (out.offsets.size() == max_blocks) {
      out.problem = "more than " + std::to_string(max_blocks) + " blocks; the rest not listed";
      return out;
    }
    out.offsets.push_back(at);
    missing -= std::min(missing, payload);
    if (missing == 0) return out;
    if (at < kLink) {
      out.problem = "block " + format_file_id(at) + " lies before the header";
      return out;
    }
    auto link = link_at(db, at);
    if (!link) {
      out.problem = "link of block " + format_file_id(at) + ": " + link.error().message();
      return out;
    }
    // A last link of 0 takes every missing byte from this block on.
    if (*link == 0) return out;
    at = *link;
  }
}

}  // namespace ostrel_dat::cli
