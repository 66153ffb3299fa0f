// A byte budget shared by the workers of one command for the file data they
// hold at once: stored bytes and their expansion. A compressed payload may
// expand many times over, and several entries may share one payload, so
// without a budget the memory in flight grows with the number of workers.
//
// A worker asks for a file's cost before fetching it and waits while the
// bytes in flight would exceed the budget. A cost larger than the whole
// budget is granted once nothing else is in flight, so one file always
// proceeds, and requests are served in the order they came, so a large one
// is not passed over for ever. The bytes in flight thus never exceed the
// larger of the budget and the largest single cost. A request may also give
// up after a while (a server that would rather answer "busy"); it then
// leaves the line, and those behind it move up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat::ops {

class ExpansionBudget {
 public:
  // The budget the tool's parallel commands use.
  static constexpr std::uint64_t kDefaultBytes = 64ULL << 20;

  explicit ExpansionBudget(std::uint64_t bytes = kDefaultBytes) : budget_(bytes) {}
  ExpansionBudget(const ExpansionBudget&) = delete;
  ExpansionBudget& operator=(const ExpansionBudget&) = delete;

  // Bytes granted until the lease is destroyed.
  class Lease {
   public:
    Lease(Lease&& other) noexcept : owner_(other.owner_), bytes_(other.bytes_) {
      other.owner_ = nullptr;
    }
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    ~Lease();
    std::uint64_t bytes() const { return bytes_; }

   private:
    friend class ExpansionBudget;
    Lease(ExpansionBudget* owner, std::uint64_t bytes) : owner_(owner), bytes_(bytes) {}
    ExpansionBudget* owner_;
    std::uint64_t bytes_;
  };

  // Waits until `bytes` fit (or nothing else is in flight), then grants them.
  [[nodiscard]] Lease acquire(std::uint64_t bytes);

  // The same, but gives up after `patience`: nothing when the bytes were
  // not granted by then.
  [[nodiscard]] std::optional<Lease> try_acquire_for(std::uint64_t bytes,
                                                     std::chrono::milliseconds patience);

  std::uint64_t in_flight() const;
  std::size_t waiting() const;  // requests in line, not yet granted

 private:
  void release(std::uint64_t bytes);
  // True when the request holding `ticket` is first in line and fits.
  bool grantable(std::uint64_t ticket, std::uint64_t bytes) const;
  Lease grant(std::unique_lock<std::mutex>& lock, std::uint64_t bytes);

  const std::uint64_t budget_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t in_flight_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::deque<std::uint64_t> line_;  // tickets of the waiting requests, oldest first
};

// What fetching the entry costs in memory at most: its stored bytes, plus,
// when compressed, the size it declares, capped by what the stored bytes can
// expand to. Reading the declared size costs one small read.
std::uint64_t fetch_cost(const DatDatabase& db, const DatFileEntry& entry);

}  // namespace ostrel_dat::ops
