// Work spread over threads: results come out in input order, each exactly
// once, whatever the number of threads and however items are batched; the
// caller can stop early and sees a worker's exception at its item's turn;
// results that hold bytes wait for the caller only up to a bound.
#include "ostrel_dat/ops/ordered_parallel.hpp"

#include <algorithm>
#include <atomic>
#include <catch2/catch.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ostrel_dat::ops {

TEST_CASE("order_batch_size gives dozens of batches per thread, up to 64 weighed items or 256") {
  struct Row {
    std::size_t count;
    unsigned jobs;
    bool weighed;
    std::size_t batch;
  };
  const Row row = GENERATE(values<Row>({
      {0, 1, false, 1},
      {100, 1, false, 1},  // fewer items than 64 batches: one item each
      {640, 1, false, 10},
      {640, 0, false, 10},  // no jobs counts as one
      {6'400, 1, true, 64},
      {6'400, 1, false, 100},
      {6'400, 2, false, 50},
      {20'000, 2, true, 64},
      {20'000, 2, false, 156},
      {64'000, 1, false, 256},
      {64'000, 4, false, 250},
      {1'000'000, 2, true, 64},
  }));
  CAPTURE(row.count, row.jobs, row.weighed);
  CHECK(order_batch_size(row.count, row.jobs, row.weighed) == row.batch);
}

TEST_CASE("run_in_order hands every result over once, in order") {
  // 0 and 1 take the plain loop; 50 gives batches of one item, 20,000 long
  // ones, 40,000 the longest, and both more of them than the window holds.
  const std::size_t count = GENERATE(0U, 1U, 2U, 50U, 20'000U, 40'000U);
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

TEST_CASE("run_in_order keeps the bytes waiting for a slow caller bounded") {
  // Each result weighs one byte; eight may wait. Besides those eight only
  // the batches the two workers are making and the one the caller is going
  // through can be ahead of it. Without the bound the window alone lets four
  // batches wait.
  constexpr std::uint64_t kHeld = 8;
  constexpr unsigned kJobs = 2;
  const std::size_t kBatch = order_batch_size(20'000, kJobs, true);
  std::atomic<std::size_t> produced = 0;
  std::size_t consumed = 0;
  std::size_t most_ahead = 0;
  run_in_order(
      20'000, kJobs,
      [&](std::size_t i) {
        ++produced;
        return i;
      },
      [&](std::size_t i, std::size_t) {
        // A slow reader now and then, so that the workers run ahead.
        if (i % 2'000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++consumed;
        most_ahead = std::max(most_ahead, produced.load() - consumed);
        return true;
      },
      [](std::size_t) { return std::uint64_t{1}; }, kHeld);
  CHECK(consumed == 20'000);
  CHECK(most_ahead <= kHeld + (kJobs + 1) * kBatch);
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
