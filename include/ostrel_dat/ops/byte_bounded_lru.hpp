// A map bounded by what its values cost in bytes, least recently used out
// first. It takes no lock: each owner guards it with its own mutex, together
// with whatever else that owner keeps (loads in flight, for instance).
// Values are meant to be shared pointers, so that evicting one never frees
// it under a reader.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <utility>

namespace ostrel_dat::ops {

template <typename Key, typename Value>
class ByteBoundedLru {
 public:
  explicit ByteBoundedLru(std::uint64_t capacity_bytes) : capacity_(capacity_bytes) {}

  // The value kept for `key`, marked most recently used; null if none.
  const Value* find(const Key& key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return &it->second.value;
  }

  // Keeps `value`, which costs `bytes`, evicting the least recently used
  // until it fits. Returns false, keeping nothing, for a value larger than
  // the whole capacity or a key already kept (whose value stays).
  bool keep(const Key& key, Value value, std::uint64_t bytes) {
    if (bytes > capacity_ || entries_.contains(key)) return false;
    while (kept_ + bytes > capacity_ && !uses_.empty()) {
      auto oldest = entries_.find(uses_.back());
      kept_ -= oldest->second.bytes;
      entries_.erase(oldest);
      uses_.pop_back();
    }
    uses_.push_front(key);
    entries_.emplace(key, Entry{std::move(value), bytes, uses_.begin()});
    kept_ += bytes;
    return true;
  }

  std::uint64_t bytes_kept() const { return kept_; }

 private:
  struct Entry {
    Value value;
    std::uint64_t bytes = 0;
    typename std::list<Key>::iterator use;  // position in uses_
  };

  const std::uint64_t capacity_;
  std::map<Key, Entry> entries_;
  std::list<Key> uses_;  // most recently used first
  std::uint64_t kept_ = 0;
};

}  // namespace ostrel_dat::ops
