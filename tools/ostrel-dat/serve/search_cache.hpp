// The hits of the viewer's recent searches, kept so that paging through
// them does not search again. Bounded in bytes: the oldest searches go
// first, and a search with more hits than one entry may hold keeps its first
// hits and its count.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ostrel_dat/ops/text_search.hpp"

namespace ostrel_dat::cli {

// A span of a hit's text, in UTF-16 units as the page counts them.
struct TextMark {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  friend bool operator==(const TextMark&, const TextMark&) = default;
};

// A hit as the viewer keeps it: its text cut to what a page shows, and the
// matches in that.
struct FoundText {
  std::uint32_t table = 0;
  std::uint32_t key = 0;
  std::uint32_t variant = 0;
  std::string text;
  bool cut = false;  // `text` is the start of a longer text
  std::vector<TextMark> marks;
};

struct SearchResult {
  std::vector<FoundText> hits;  // the first hits, in order; all of them when complete()
  std::uint64_t total = 0;      // hits found
  bool partial = false;         // the search stopped at its deadline
  std::vector<ops::SearchProblem> problems;

  bool complete() const noexcept { return hits.size() == total; }
  // Whether hits [offset, offset + limit) are all here, or all there are.
  bool covers(std::uint64_t offset, std::uint64_t limit) const noexcept {
    return complete() || offset + limit <= hits.size();
  }
};

class SearchCache {
 public:
  // Bytes of hit texts all entries hold together, and one entry at most.
  static constexpr std::uint64_t kCapacityBytes = 64ULL << 20;
  static constexpr std::uint64_t kEntryBytes = 16ULL << 20;

  std::shared_ptr<const SearchResult> find(const std::string& key);
  void keep(std::string key, std::shared_ptr<const SearchResult> result);

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const SearchResult> result;
    std::uint64_t bytes = 0;
  };
  std::mutex mutex_;
  std::deque<Entry> entries_;  // most recent first
  std::uint64_t bytes_ = 0;
};

// What a hit, or a search's problems, cost to keep.
std::uint64_t kept_bytes(const FoundText& hit);
std::uint64_t kept_bytes(const std::vector<ops::SearchProblem>& problems);

}  // namespace ostrel_dat::cli
