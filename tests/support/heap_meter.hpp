// Heap use while a piece of code runs, seen through the sanitizers' allocator
// hooks: present when the tests run under ASan (the dev preset) or TSan.
// Other builds have no hooks, and available() says so.
#pragma once

#include <cstdint>

namespace ostrel_dat::fixture {

class HeapMeter {
 public:
  struct Reading {
    // Peak of the bytes allocated and not yet freed since start(). Blocks
    // freed while counting that were allocated before would hide as much of
    // the peak; nothing measured with it frees what its caller allocated.
    std::int64_t peak_bytes = 0;
    std::uint64_t allocations = 0;
  };

  // Installs the hooks on first use; false when the build has none.
  static bool available();
  static void start();
  static Reading stop();
};

}  // namespace ostrel_dat::fixture
