// Files of one archive kept after expanding them, so that reading a file a
// page at a time expands it once. Bounded in bytes, least recently used out
// first; safe to share between threads. A file asked for by several threads
// at once is fetched once, by the first, while the others wait for it. Bytes
// are handed out shared, so evicting a file never frees bytes still in use.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/ops/byte_bounded_lru.hpp"

namespace ostrel_dat::ops {

class ExpandedFileCache {
 public:
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
  using Loader = std::function<std::expected<std::vector<std::uint8_t>, DatError>()>;

  // A file and the form it is kept in: expanded, or as stored.
  struct Key {
    std::uint32_t id = 0;
    bool stored = false;
    friend auto operator<=>(const Key&, const Key&) = default;
  };

  explicit ExpandedFileCache(std::uint64_t capacity_bytes) : kept_(capacity_bytes) {}
  ExpandedFileCache(const ExpandedFileCache&) = delete;
  ExpandedFileCache& operator=(const ExpandedFileCache&) = delete;

  // The file's bytes if they are kept, marking them recently used.
  Bytes find(Key key);

  // The file's bytes, from the cache or else from `load`, which runs on this
  // thread unless another thread is already loading the same key, in which
  // case this one waits for that result. A failed load is passed to every
  // waiter and not kept. A file larger than the whole capacity is handed out
  // without being kept.
  std::expected<Bytes, DatError> get(Key key, const Loader& load);

  std::uint64_t bytes_kept() const;

 private:
  struct Loading;

  mutable std::mutex mutex_;
  ByteBoundedLru<Key, Bytes> kept_;
  std::map<Key, std::shared_ptr<Loading>> loading_;
};

}  // namespace ostrel_dat::ops
