// What the mount keeps per file between reads, now that the kernel no longer
// opens files: a stored file's block list, a string table's texts. Bounded
// in bytes, least recently used out first, safe to share between threads.
// Values are handed out shared, so evicting one never frees it under a read.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace ostrel_dat::cli::mount {

template <typename T>
class NodeCache {
 public:
  using Value = std::shared_ptr<const T>;

  explicit NodeCache(std::uint64_t capacity_bytes) : capacity_(capacity_bytes) {}
  NodeCache(const NodeCache&) = delete;
  NodeCache& operator=(const NodeCache&) = delete;

  // The value kept for node `number`, marking it recently used; null if none.
  Value find(std::uint32_t number) {
    const std::lock_guard lock(mutex_);
    auto it = entries_.find(number);
    if (it == entries_.end()) return nullptr;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return it->second.value;
  }

  // Keeps `value`, which costs `bytes`, evicting the least recently used
  // until it fits; a value larger than the whole capacity is not kept. Two
  // threads keeping the same node leave the first one's value.
  void keep(std::uint32_t number, Value value, std::uint64_t bytes) {
    if (bytes > capacity_) return;
    const std::lock_guard lock(mutex_);
    if (entries_.contains(number)) return;
    while (kept_ + bytes > capacity_ && !uses_.empty()) {
      auto it = entries_.find(uses_.back());
      kept_ -= it->second.bytes;
      entries_.erase(it);
      uses_.pop_back();
    }
    uses_.push_front(number);
    entries_.emplace(number, Entry{std::move(value), bytes, uses_.begin()});
    kept_ += bytes;
  }

 private:
  struct Entry {
    Value value;
    std::uint64_t bytes = 0;
    std::list<std::uint32_t>::iterator use;  // position in uses_
  };

  const std::uint64_t capacity_;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> entries_;
  std::list<std::uint32_t> uses_;  // most recently used first
  std::uint64_t kept_ = 0;
};

}  // namespace ostrel_dat::cli::mount
