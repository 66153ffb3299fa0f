/*
 * Replaces every global operator new and delete with wrappers around malloc and free. While
 * g_counting is set, the wrappers count each request and record the largest size asked for. The
 * counters are process-wide atomics shared by all threads. Starting resets the counters before
 * switching counting on; stopping switches it off before reading them.
 */
#include "support/allocation_count.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Read on every allocation with a relaxed load; it only gates counting and orders nothing.
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_requests{0};
// Only ever raised, by the loop in allocate.
std::atomic<std::size_t> g_largest{0};

void* allocate(std::size_t size) noexcept {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_requests.fetch_add(1, std::memory_order_relaxed);
    std::size_t largest = g_largest.load(std::memory_order_relaxed);
    // On failure, compare_exchange_weak reloads largest. The loop therefore ends once this size is
    // stored or another thread has stored a size at least as large.
    while (size > largest && !g_largest.compare_exchange_weak(largest, size)) {
    }
  }
  // malloc(0) may return null, which allocate_or_throw would treat as failure; asking for 1 byte
  // always yields a distinct pointer.
  return std::malloc(size == 0 ? 1 : size);
}

void* allocate_or_throw(std::size_t size) {
  if (void* p = allocate(size)) return p;
  // The throwing forms must never return null; the nothrow forms pass allocate's null through as
  // it is.
  throw std::bad_alloc();
}

}  // namespace

namespace ostrel_dat::fixture {

void start_counting_allocations() noexcept {
  g_requests.store(0, std::memory_order_relaxed);
  g_largest.store(0, std::memory_order_relaxed);
  g_counting.store(true, std::memory_order_seq_cst);
}

AllocationCount stop_counting_allocations() noexcept {
  // Switched off before the counters are read. A request on another thread that has already passed
  // the check may still be added after these loads.
  g_counting.store(false, std::memory_order_seq_cst);
  return {g_requests.load(std::memory_order_relaxed), g_largest.load(std::memory_order_relaxed)};
}

}  // namespace ostrel_dat::fixture

void* operator new(std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new[](std::size_t size) {
  return allocate_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
// Each form frees with free to match malloc in allocate; the sized and nothrow forms ignore their
// extra argument.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
