// Work spread over threads: results come out in input order, each exactly
// once, whatever the number of threads and however items are batched; the
// caller can stop early and sees a worker's exception at its item's turn.
#include "ostrel_dat/ops/ordered_parallel.hpp"

#include <atomic>
#include <catch2/catch.hpp>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace ostrel_dat::ops {

TEST_CASE("run_in_order hands every result over once, in order") {
  // 0 and 1 take the plain loop; 50 gives batches of one item, 20,000 the
  // largest batches and more of them than the window holds.
  const std::size_t count = GENERATE(0U, 1U, 2U, 50U, 20'000U);
  const unsigned jobs = GENERATE(1U, 2U, 5U);
  CAPTURE(count, jobs);
  std::vector<std::size_t> seen;
  run_in_order(
      count, jobs, [](std::size_t i) { return i * 3; },
      [&](std::size_t i, std::size_t result) {
        CHECK(result == i * 3);
        seen.push_back(i);
        return true;
      });
  REQUIRE(seen.size() == count);
  for (std::size_t i = 0; i < count; ++i)
    REQUIRE(seen[i] == i);
}

TEST_CASE("run_in_order stops when the caller has enough") {
  const unsigned jobs = GENERATE(1U, 2U);
  std::atomic<std::size_t> produced = 0;
  std::size_t consumed = 0;
  run_in_order(
      20'000, jobs,
      [&](std::size_t i) {
        ++produced;
        return i;
      },
      [&](std::size_t i, std::size_t) {
        ++consumed;
        return i < 99;
      });
  CHECK(consumed == 100);
  // The workers run no further than their window ahead.
  CHECK(produced < 1'000);
}

TEST_CASE("run_in_order gives the caller a worker's exception at its item's turn") {
  const unsigned jobs = GENERATE(1U, 2U);
  std::size_t consumed = 0;
  auto run = [&] {
    run_in_order(
        5'000, jobs,
        [](std::size_t i) {
          if (i == 1'234) throw std::runtime_error("item 1234");
          return i;
        },
        [&](std::size_t, std::size_t) {
          ++consumed;
          return true;
        });
  };
  REQUIRE_THROWS_WITH(run(), "item 1234");
  CHECK(consumed == 1'234);
}

}  // namespace ostrel_dat::ops
