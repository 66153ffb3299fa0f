// The cache of expanded files: one load per key, least recently used out first.
#include "ostrel_dat/ops/expanded_file_cache.hpp"

#include <condition_variable>
#include <optional>

#include "ostrel_dat/decompress.hpp"

namespace ostrel_dat::ops {

// One load in progress, which the threads waiting for the same key share.
struct ExpandedFileCache::Loading {
  std::condition_variable done;
  // Empty while the load runs; filled once, under the mutex, before the waiters are woken.
  std::optional<std::expected<Bytes, DatError>> result;
};

// Looks only among kept files: a key that is still loading gives nullptr here instead of being
// waited for.
ExpandedFileCache::Bytes ExpandedFileCache::find(Key key) {
  const std::lock_guard lock(mutex_);
  const Bytes* kept = kept_.find(key);
  return kept != nullptr ? *kept : nullptr;
}

std::expected<ExpandedFileCache::Bytes, DatError> ExpandedFileCache::get(Key key,
                                                                         const Loader& load) {
  std::unique_lock lock(mutex_);
  if (const Bytes* kept = kept_.find(key)) return *kept;
  if (auto it = loading_.find(key); it != loading_.end()) {
    const std::shared_ptr<Loading> pending = it->second;
    // A second caller for a key being loaded waits on the same Loading, with the mutex released
    // while it waits, and gets the same result, an error included.
    pending->done.wait(lock, [&] { return pending->result.has_value(); });
    return *pending->result;
  }
  auto pending = std::make_shared<Loading>();
  // Registered before unlocking, so concurrent gets for this key wait instead of loading it twice;
  // the load itself runs unlocked so other keys proceed.
  loading_.emplace(key, pending);
  lock.unlock();

  std::expected<Bytes, DatError> result = [&]() -> std::expected<Bytes, DatError> {
    auto loaded = load();
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    give_back_reserve(*loaded);
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(*loaded));
  }();

  lock.lock();
  // Only successes are kept, charged by capacity, the memory the vector holds; a failed key is
  // loaded afresh by the next get.
  if (result) kept_.keep(key, *result, (*result)->capacity());
  pending->result = result;
  // Erasing is harmless to waiters, who hold their own shared_ptr to `pending`; notifying after
  // the result is set lets their predicate pass.
  loading_.erase(key);
  lock.unlock();
  pending->done.notify_all();
  return result;
}

std::uint64_t ExpandedFileCache::bytes_kept() const {
  const std::lock_guard lock(mutex_);
  return kept_.bytes_kept();
}

}  // namespace ostrel_dat::ops
