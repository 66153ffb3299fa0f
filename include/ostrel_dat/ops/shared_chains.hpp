// Entries that point at the same stored chain (same offset, size and flags)
// hold the same bytes. A hostile archive can point many entries at one
// payload that expands to megabytes; a command that reads entries one by one
// would expand it once per entry. SharedChains makes what a command derives
// from a chain (its expanded bytes, a parsed table, a hash) once, and hands
// it to every entry of that chain.
//
// Readers of a chain that another thread is still making wait for it. So
// that no wait can close a circle, `make` must not wait on anything a reader
// could hold: take any budget lease before calling get(), not inside make.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

#include "ostrel_dat/ops/expansion_budget.hpp"
#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat::ops {

struct ChainKey {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
  friend bool operator==(const ChainKey&, const ChainKey&) = default;
};

inline ChainKey chain_key(const DatFileEntry& entry) {
  return {entry.offset, entry.size, entry.bit_flags};
}

struct ChainKeyHash {
  std::size_t operator()(const ChainKey& k) const noexcept {
    const std::uint64_t a = (std::uint64_t{k.offset} << 32) | k.size;
    return std::hash<std::uint64_t>()(a * 0x9E3779B97F4A7C15ULL ^ k.flags);
  }
};

template <class T>
class SharedChains {
 public:
  using Value = std::shared_ptr<const T>;
  using SizeOf = std::function<std::uint64_t(const T&)>;

  // `ids`: every file the command will ask for, each once, so that a value
  // is dropped once the last entry of its chain has taken it. Values kept
  // for later readers hold at most `keep_bytes` at once, as `size_of`
  // measures them; past that, a chain is made again for its later readers.
  SharedChains(const DatDatabase& db, std::span<const std::uint32_t> ids, SizeOf size_of,
               std::uint64_t keep_bytes = ExpansionBudget::kDefaultBytes)
      : size_of_(std::move(size_of)), keep_bytes_(keep_bytes) {
    std::unordered_map<ChainKey, std::size_t, ChainKeyHash> readers;
    for (std::uint32_t id : ids) {
      const auto it = db.files().find(id);
      if (it != db.files().end()) ++readers[chain_key(it->second)];
    }
    for (const auto& [key, count] : readers) {
      if (count > 1) chains_.emplace(key, Chain{count, {}, 0});
    }
  }

  SharedChains(const SharedChains&) = delete;
  SharedChains& operator=(const SharedChains&) = delete;

  // Whether `entry`'s chain is one that several of the ids share and whose
  // value may still go to a later reader. Once false, it stays false.
  bool shared(const DatFileEntry& entry) {
    const std::lock_guard lock(mutex_);
    return chains_.contains(chain_key(entry));
  }

  // What make() gives for `entry`'s chain: made now, or taken from (or
  // awaited from) the first reader of a chain that several entries share.
  // An exception from make reaches every reader that waited for it.
  template <class Make>
  Value get(const DatFileEntry& entry, Make make) {
    const ChainKey key = chain_key(entry);
    std::unique_lock lock(mutex_);
    auto it = chains_.find(key);
    if (it == chains_.end()) {
      lock.unlock();
      return std::make_shared<const T>(make());
    }
    Chain& chain = it->second;
    if (chain.readers > 0) --chain.readers;
    if (chain.value.valid()) {
      std::shared_future<Value> value = chain.value;
      if (chain.readers == 0) forget(it);
      lock.unlock();
      return value.get();
    }
    std::promise<Value> promise;
    chain.value = promise.get_future().share();
    lock.unlock();
    Value made;
    try {
      made = std::make_shared<const T>(make());
    } catch (...) {
      promise.set_exception(std::current_exception());
      throw;
    }
    keep(key, *made);
    promise.set_value(made);
    return made;
  }

 private:
  struct Chain {
    std::size_t readers = 0;  // entries that have not taken the value yet
    std::shared_future<Value> value;
    std::uint64_t kept = 0;  // bytes counted against keep_bytes_
  };
  using Chains = std::unordered_map<ChainKey, Chain, ChainKeyHash>;

  // Keeps a value just made for the chain's later readers, when it fits.
  void keep(const ChainKey& key, const T& value) {
    const std::lock_guard lock(mutex_);
    auto it = chains_.find(key);
    if (it == chains_.end()) return;  // its other readers took it already
    const std::uint64_t bytes = size_of_(value);
    if (it->second.readers == 0) {
      forget(it);
    } else if (kept_bytes_ + bytes <= keep_bytes_) {
      it->second.kept = bytes;
      kept_bytes_ += bytes;
    } else {
      // Readers already waiting hold the future; later ones make it again.
      it->second.value = {};
    }
  }

  void forget(typename Chains::iterator it) {
    kept_bytes_ -= it->second.kept;
    chains_.erase(it);
  }

  const SizeOf size_of_;
  const std::uint64_t keep_bytes_;
  std::mutex mutex_;
  Chains chains_;  // only chains that several of the ids share
  std::uint64_t kept_bytes_ = 0;
};

}  // namespace ostrel_dat::ops
