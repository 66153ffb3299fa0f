/*
 * Keeps recent search results in a deque under one mutex, most recent first. find moves a hit to
 * the front. keep replaces any entry with the same key, then drops entries from the back until the
 * new entry's bytes fit within kCapacityBytes.
 */
#include "search_cache.hpp"

#include <algorithm>

namespace ostrel_dat::cli {

std::uint64_t kept_bytes(const FoundText& hit) {
  return sizeof(FoundText) + hit.text.size() + hit.marks.size() * sizeof(TextMark);
}

std::uint64_t kept_bytes(const std::vector<ops::SearchProblem>& problems) {
  std::uint64_t bytes = 0;
  for (const ops::SearchProblem& problem : problems)
    bytes += sizeof(ops::SearchProblem) + problem.message.size();
  return bytes;
}

std::shared_ptr<const SearchResult> SearchCache::find(const std::string& key) {
  const std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return nullptr;
  // Rotating [begin, it + 1) moves the found entry to the front and keeps the rest in order, so
  // the back is always the least recently used.
  std::rotate(entries_.begin(), it, it + 1);
  return entries_.front().result;
}

void SearchCache::keep(std::string key, std::shared_ptr<const SearchResult> result) {
  std::uint64_t bytes = key.size() + kept_bytes(result->problems);
  for (const FoundText& hit : result->hits)
    bytes += kept_bytes(hit);
  const std::lock_guard lock(mutex_);
  auto same = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.key == key; });
  if (same != entries_.end()) {
    bytes_ -= same->bytes;
    entries_.erase(same);
  }
  // If the new entry alone exceeds kCapacityBytes, every entry is dropped and the new one is still
  // kept.
  while (!entries_.empty() && bytes_ + bytes > kCapacityBytes) {
    bytes_ -= entries_.back().bytes;
    entries_.pop_back();
  }
  entries_.push_front(Entry{std::move(key), std::move(result), bytes});
  bytes_ += bytes;
}

}  // namespace ostrel_dat::cli
