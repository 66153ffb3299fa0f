// What the mount keeps per file between reads, now that the kernel no longer
// opens files: a stored file's block list, a string table's texts. Bounded
// in bytes, least recently used out first, safe to share between threads.
// Values are handed out shared, so evicting one never frees it under a read.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "ostrel_dat/ops/byte_bounded_lru.hpp"

namespace ostrel_dat::cli::mount {

template <typename T>
class NodeCache {
 public:
  using Value = std::shared_ptr<const T>;

  explicit NodeCache(std::uint64_t capacity_bytes) : kept_(capacity_bytes) {}
  NodeCache(const NodeCache&) = delete;
  NodeCache& operator=(const NodeCache&) = delete;

  // The value kept for node `number`, marking it recently used; null if none.
  Value find(std::uint32_t number) {
    const std::lock_guard lock(mutex_);
    const Value* kept = kept_.find(number);
    return kept != nullptr ? *kept : nullptr;
  }

  // Keeps `value`, which costs `bytes`, unless it is larger than the whole
  // cache. Two threads keeping the same node leave the first one's value.
  void keep(std::uint32_t number, Value value, std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    kept_.keep(number, std::move(value), bytes);
  }

 private:
  std::mutex mutex_;
  ops::ByteBoundedLru<std::uint32_t, Value> kept_;
};

}  // namespace ostrel_dat::cli::mount
