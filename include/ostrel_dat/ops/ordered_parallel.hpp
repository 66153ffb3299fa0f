// Work spread over threads whose results come out in input order, so that
// output never depends on the number of threads or on their timing.
//
// Items are taken in ascending index order; a result is handed on as soon
// as it and every result before it are ready. Workers stay at most a fixed
// window of items ahead of the one the caller waits for, so finished results
// never pile up behind a slow one (or behind a slow reader of the output).
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace ostrel_dat::ops {

// Calls produce(i) for every i in [0, count) on up to `jobs` threads, and
// consume(i, result) on the calling thread in ascending order of i. When
// consume returns false, no further item is started and the call returns
// once the running ones are done. An exception from produce reaches the
// caller when its item's turn comes.
template <class Produce, class Consume>
void run_in_order(std::size_t count, unsigned jobs, Produce produce, Consume consume) {
  using Result = std::invoke_result_t<Produce&, std::size_t>;
  if (jobs <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!consume(i, produce(i))) return;
    }
    return;
  }
  const std::size_t window = std::size_t{8} * jobs;
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
    bool done = false;
  };
  std::vector<Slot> slots(std::min(count, window));  // item i lives in slot i % window
  std::mutex mutex;
  std::condition_variable ready;  // a slot was filled
  std::condition_variable room;   // the caller moved on, or gave up
  std::size_t next = 0;           // the next item to start
  std::size_t consumed = 0;       // items already handed to consume
  bool stop = false;

  auto work = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return stop || next >= count || next < consumed + slots.size(); });
        if (stop || next >= count) return;
        i = next++;
      }
      Slot filled;
      try {
        filled.result.emplace(produce(i));
      } catch (...) {
        filled.error = std::current_exception();
      }
      filled.done = true;
      {
        std::lock_guard lock(mutex);
        slots[i % slots.size()] = std::move(filled);
      }
      ready.notify_all();
    }
  };

  std::vector<std::jthread> workers;
  const std::size_t threads = std::min<std::size_t>(jobs, count);
  workers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t)
    workers.emplace_back(work);

  std::exception_ptr error;
  for (std::size_t i = 0; i < count; ++i) {
    Slot taken;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return slots[i % slots.size()].done; });
      taken = std::move(slots[i % slots.size()]);
      slots[i % slots.size()] = Slot{};
      consumed = i + 1;
    }
    room.notify_all();
    bool go_on = false;
    if (taken.error) {
      error = taken.error;
    } else {
      try {
        go_on = consume(i, std::move(*taken.result));
      } catch (...) {
        error = std::current_exception();
      }
    }
    if (!go_on) break;
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  room.notify_all();
  workers.clear();
  if (error) std::rethrow_exception(error);
}

}  // namespace ostrel_dat::ops
