// The byte budget of a command's workers, and what a fetch costs in it.
#include "ostrel_dat/ops/expansion_budget.hpp"

#include "ostrel_dat/decompress.hpp"

namespace ostrel_dat::ops {

ExpansionBudget::Lease::~Lease() {
  if (owner_ != nullptr) owner_->release(bytes_);
}

bool ExpansionBudget::grantable(std::uint64_t ticket, std::uint64_t bytes) const {
  return line_.front() == ticket && (in_flight_ == 0 || in_flight_ + bytes <= budget_);
}

ExpansionBudget::Lease ExpansionBudget::grant(std::unique_lock<std::mutex>& lock,
                                              std::uint64_t bytes) {
  line_.pop_front();
  in_flight_ += bytes;
  lock.unlock();
  // The next in line may fit beside this one.
  changed_.notify_all();
  return Lease(this, bytes);
}

ExpansionBudget::Lease ExpansionBudget::acquire(std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  line_.push_back(ticket);
  changed_.wait(lock, [&] { return grantable(ticket, bytes); });
  return grant(lock, bytes);
}

std::optional<ExpansionBudget::Lease> ExpansionBudget::try_acquire_for(
    std::uint64_t bytes, std::chrono::milliseconds patience) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  line_.push_back(ticket);
  if (changed_.wait_for(lock, patience, [&] { return grantable(ticket, bytes); })) {
    return grant(lock, bytes);
  }
  std::erase(line_, ticket);
  lock.unlock();
  // The request behind this one may be first in line now.
  changed_.notify_all();
  return std::nullopt;
}

void ExpansionBudget::release(std::uint64_t bytes) {
  {
    const std::lock_guard lock(mutex_);
    in_flight_ -= bytes;
  }
  changed_.notify_all();
}

std::uint64_t ExpansionBudget::in_flight() const {
  const std::lock_guard lock(mutex_);
  return in_flight_;
}

std::size_t ExpansionBudget::waiting() const {
  const std::lock_guard lock(mutex_);
  return line_.size();
}

std::uint64_t fetch_cost(const DatDatabase& db, const DatFileEntry& entry) {
  if (!entry.is_compressed()) return entry.size;
  // An unreadable head fails the fetch too, before anything is expanded.
  const auto declared = db.declared_size(entry);
  if (!declared) return entry.size;
  return entry.size + expansion_bound(entry.size, *declared);
}

}  // namespace ostrel_dat::ops
