/*
 * Measures heap use through the sanitizer malloc and free hooks. start() clears the shared
 * counters and then turns counting on. The hooks add each allocation's size to live, raise peak
 * and count allocations, and frees subtract the freed block's size. stop() turns counting off and
 * returns the peak and the allocation count.
 */
#include "support/heap_meter.hpp"

#include <atomic>
#include <cstddef>

// Weak, so that builds without a sanitizer link and find them null.
extern "C" {
__attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, std::size_t),
    void (*free_hook)(const volatile void*));
__attribute__((weak)) std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace ostrel_dat::fixture {
namespace {

std::atomic<bool> counting{false};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};
std::atomic<std::uint64_t> allocations{0};

void on_malloc(const volatile void*, std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  allocations.fetch_add(1);
  const std::int64_t now =
      live.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
  std::int64_t seen = peak.load();
  // A failed exchange reloads seen, so the loop ends once peak is at least now, even when several
  // threads race.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void on_free(const volatile void* p) {
  if (!counting.load(std::memory_order_relaxed) || p == nullptr) return;
  // The free hook receives no size, so the allocator is asked for the freed block's size.
  live.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
}

}  // namespace

bool HeapMeter::available() {
  // Being static, the hooks are installed at most once per process. The null checks come first so
  // that a build without the weak symbols never calls them.
  static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                __sanitizer_get_allocated_size != nullptr &&
                                __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  return installed;
}

void HeapMeter::start() {
  live.store(0);
  peak.store(0);
  allocations.store(0);
  counting.store(true);
}

HeapMeter::Reading HeapMeter::stop() {
  counting.store(false);
  return {peak.load(), allocations.load()};
}

}  // namespace ostrel_dat::fixture
