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

// What keeping a value costs beyond the bytes its owner counts for it: the
// map's and the use list's nodes and a shared value's control block. It
// makes empty values count too, so that no number of them is free.
inline constexpr std::uint64_t kLruEntryCost = 128;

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

  // Keeps `value`, which holds `bytes` (what it has allocated, not what it
  // uses), evicting the least recently used until it fits with its entry
  // cost. Returns false, keeping nothing, for a value larger than the whole
  // capacity or a key already kept (whose value stays).
  bool keep(const Key& key, Value value, std::uint64_t bytes) {
    if (capacity_ < kLruEntryCost || bytes > capacity_ - kLruEntryCost || entries_.contains(key))
      return false;
    bytes += kLruEntryCost;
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

  // The bytes of the values kept plus their entry costs.
  std::uint64_t bytes_kept() const { return kept_; }
  std::size_t size() const { return entries_.size(); }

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
