// XXH3-64 of expanded bytes, and the walk that reads and hashes many files.
#include "ostrel_dat/ops/content_hash.hpp"

// The streaming state on the stack.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "buffer_pool.hpp"
#include "ostrel_dat/chain_walk.hpp"
#include "ostrel_dat/dat_format.hpp"
#include "ostrel_dat/ops/expansion_budget.hpp"
#include "ostrel_dat/ops/ordered_parallel.hpp"
#include "ostrel_dat/ops/shared_chains.hpp"

namespace ostrel_dat::ops {

std::uint64_t content_hash(std::span<const std::uint8_t> bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

namespace {

// A file stored as it is, in an archive that lies in memory, hashed where
// its blocks lie instead of gathered first. The walk checks each payload
// against the archive's end and fails as fetching would.
std::expected<FileContent, DatError> hash_in_place(const DatDatabase& db,
                                                   const DatFileEntry& entry) {
  const std::span<const std::uint8_t> memory = db.memory();
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  ChainWalk walk = db.walk_chain(entry);
  for (;;) {
    auto block = walk.next();
    if (!block) return std::unexpected(std::move(block.error()));
    if (!*block) break;
    const auto payload = memory.subspan(std::size_t{(*block)->offset} + format::kBlockLinkSize,
                                        (*block)->length);
    XXH3_64bits_update(&state, payload.data(), payload.size());
  }
  return FileContent{entry.size, XXH3_64bits_digest(&state)};
}

}  // namespace

void hash_files(const DatDatabase& db, std::span<const std::uint32_t> ids, unsigned jobs,
                const std::function<bool(std::size_t, const std::expected<FileContent, DatError>&)>&
                    on_file,
                std::stop_token stop) {
  using Content = std::expected<FileContent, DatError>;
  ExpansionBudget budget;
  BufferPool buffers;
  // Entries that share a chain share its size and hash, which cost nothing
  // to keep.
  SharedChains<Content> chains(db, ids, [](const Content&) { return std::uint64_t{0}; });
  run_in_order(
      ids.size(), jobs,
      [&](std::size_t i) -> std::shared_ptr<const Content> {
        if (stop.stop_requested()) return nullptr;
        const DatFileEntry& entry = db.files().at(ids[i]);
        const auto lease = budget.acquire(fetch_cost(db, entry));
        return chains.get(entry, [&]() -> Content {
          if (!entry.is_compressed() && !db.memory().empty()) return hash_in_place(db, entry);
          BufferPool::Lease bytes(buffers);
          if (auto got = db.get_file_into(entry, *bytes); !got) {
            return std::unexpected(std::move(got.error()));
          }
          return FileContent{(*bytes).size(), content_hash(*bytes)};
        });
      },
      [&](std::size_t i, const std::shared_ptr<const Content>& content) {
        if (stop.stop_requested() || content == nullptr) return false;
        return on_file(i, *content);
      });
}

}  // namespace ostrel_dat::ops
