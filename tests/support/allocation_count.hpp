// Counts of the program's allocations, for tests and benchmarks that look at
// what an operation allocates. A program that calls any of these gets the
// replacements of the global allocation functions that keep the counts; they
// hand the work to malloc (and so to whatever allocator the program uses).
#pragma once

#include <cstddef>

namespace ostrel_dat::fixture {

struct AllocationCount {
  std::size_t requests = 0;  // operator new calls since the last reset
  std::size_t largest = 0;   // largest single request since the last reset
};

AllocationCount allocation_count() noexcept;
void reset_allocation_count() noexcept;

}  // namespace ostrel_dat::fixture
