// Counts of the program's allocations, for tests and benchmarks that look at
// what an operation allocates. A program that calls any of these gets the
// replacements of the global allocation functions that keep the counts; they
// hand the work to malloc (and so to whatever allocator the program uses),
// and cost one relaxed load more than it while no count is being kept.
#pragma once

#include <cstddef>

namespace ostrel_dat::fixture {

struct AllocationCount {
  std::size_t requests = 0;  // operator new calls
  std::size_t largest = 0;   // the largest single request
};

// Counts from zero, on every thread, until stop_counting_allocations().
void start_counting_allocations() noexcept;
AllocationCount stop_counting_allocations() noexcept;

}  // namespace ostrel_dat::fixture
