// Work spread over threads whose results come out in input order, so that
// output never depends on the number of threads or on their timing.
//
// Items are taken in ascending index order, in batches of consecutive ones
// so that the threads meet once per batch rather than once per item: most
// files of an archive take a few microseconds, less than waking a thread.
// A result is handed on as soon as it and every result before it are ready.
// Workers stay at most a fixed window of batches ahead of the one the caller
// waits for, so finished results never pile up behind a slow one (or behind
// a slow reader of the output). Results that hold data (the bytes of a file,
// the texts that matched) are also bounded by those bytes.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel_dat::ops {

// How many consecutive items a worker takes at once: enough batches (dozens
// per thread) that they share out evenly. Items are often files in the
// order they lie, which a thread reads ahead of itself; a long batch keeps
// what one read brings for the thread that asked for it, where short ones
// would hand the other thread the same bytes to read again. Results that
// hold bytes (`weighed`) take batches of at most 64, since the bound on
// their bytes can be passed by what one batch per thread holds; others up
// to 256.
inline std::size_t order_batch_size(std::size_t count, unsigned jobs, bool weighed) {
  const std::size_t per_thread = count / (std::size_t{64} * std::max(jobs, 1U));
  return std::clamp<std::size_t>(per_thread, 1, weighed ? 64 : 256);
}

namespace detail {

// run_in_order with the batch size given.
template <class Produce, class Consume, class Weigh>
void run_in_batches(std::size_t count, unsigned jobs, std::size_t batch, Produce produce,
                    Consume consume, Weigh weigh, std::uint64_t held_bytes);

}  // namespace detail

// Calls produce(i) for every i in [0, count) on up to `jobs` threads, and
// consume(i, result) on the calling thread in ascending order of i. When
// consume returns false, no further item is started and the call returns
// once the running ones are done. An exception from produce reaches the
// caller when its item's turn comes. At most two batches per thread wait for
// the caller at once. weigh(result) is the number of bytes a result holds:
// while finished results waiting for the caller hold `held_bytes` or more,
// no worker starts on a later batch than the one the caller needs next, so
// the bytes waiting stay below `held_bytes` plus what the running batches
// make.
template <class Produce, class Consume, class Weigh>
void run_in_order(std::size_t count, unsigned jobs, Produce produce, Consume consume,
                  Weigh weigh, std::uint64_t held_bytes) {
  detail::run_in_batches(count, jobs, order_batch_size(count, jobs, true), std::move(produce),
                         std::move(consume), std::move(weigh), held_bytes);
}

// The same for results that hold little besides themselves.
template <class Produce, class Consume>
void run_in_order(std::size_t count, unsigned jobs, Produce produce, Consume consume) {
  using Result = std::invoke_result_t<Produce&, std::size_t>;
  detail::run_in_batches(
      count, jobs, order_batch_size(count, jobs, false), std::move(produce), std::move(consume),
      [](const Result&) { return std::uint64_t{0}; }, std::uint64_t{1});
}

template <class Produce, class Consume, class Weigh>
void detail::run_in_batches(std::size_t count, unsigned jobs, std::size_t batch, Produce produce,
                            Consume consume, Weigh weigh, std::uint64_t held_bytes) {
  using Result = std::invoke_result_t<Produce&, std::size_t>;
  if (jobs <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!consume(i, produce(i))) return;
    }
    return;
  }
  const std::size_t batches = (count + batch - 1) / batch;
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
  };
  struct Batch {
    std::vector<Slot> items;
    std::uint64_t bytes = 0;  // as weighed
    bool done = false;
  };
  // Batch b lives in slot b % window.
  std::vector<Batch> slots(std::min<std::size_t>(batches, std::size_t{2} * jobs));
  std::mutex mutex;
  std::condition_variable ready;  // a batch was filled
  std::condition_variable room;   // the caller moved on, or gave up
  std::size_t next = 0;           // the next batch to start
  std::size_t consumed = 0;       // batches already taken by the caller
  std::uint64_t held = 0;         // bytes of the finished batches not yet taken
  bool stop = false;
  std::atomic<bool> stopping = false;  // `stop`, for a worker between items
  // Who sleeps, so that a thread is woken only when it waits for what just
  // happened.
  bool caller_waits = false;  // for batch `consumed`
  std::size_t workers_waiting = 0;

  auto work = [&] {
    for (;;) {
      std::size_t b = 0;
      {
        std::unique_lock lock(mutex);
        while (!stop && next < batches &&
               (next >= consumed + slots.size() || (held >= held_bytes && next > consumed))) {
          ++workers_waiting;
          room.wait(lock);
          --workers_waiting;
        }
        if (stop || next >= batches) return;
        b = next++;
      }
      std::vector<Slot> filled;
      std::uint64_t bytes = 0;
      const std::size_t end = std::min(count, (b + 1) * batch);
      filled.reserve(end - b * batch);
      for (std::size_t i = b * batch; i < end && !stopping.load(std::memory_order_relaxed); ++i) {
        Slot& slot = filled.emplace_back();
        try {
          slot.result.emplace(produce(i));
          bytes += weigh(std::as_const(*slot.result));
        } catch (...) {
          slot.error = std::current_exception();
        }
      }
      bool wake = false;
      {
        std::lock_guard lock(mutex);
        slots[b % slots.size()] = Batch{std::move(filled), bytes, true};
        held += bytes;
        wake = caller_waits && b == consumed;
      }
      if (wake) ready.notify_one();
    }
  };

  std::vector<std::jthread> workers;
  const std::size_t threads = std::min<std::size_t>(jobs, batches);
  workers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t)
    workers.emplace_back(work);

  std::exception_ptr error;
  bool go_on = true;
  for (std::size_t b = 0; b < batches && go_on; ++b) {
    Batch taken;
    bool wake = false;
    {
      std::unique_lock lock(mutex);
      Batch& slot = slots[b % slots.size()];
      while (!slot.done) {
        caller_waits = true;
        ready.wait(lock);
        caller_waits = false;
      }
      taken = std::move(slot);
      slot = Batch{};
      consumed = b + 1;
      held -= taken.bytes;
      wake = workers_waiting > 0;
    }
    if (wake) room.notify_all();
    for (std::size_t k = 0; k < taken.items.size() && go_on; ++k) {
      Slot& item = taken.items[k];
      go_on = false;
      if (item.error) {
        error = item.error;
      } else {
        try {
          go_on = consume(b * batch + k, std::move(*item.result));
        } catch (...) {
          error = std::current_exception();
        }
      }
    }
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  stopping = true;
  room.notify_all();
  workers.clear();
  if (error) std::rethrow_exception(error);
}

}  // namespace ostrel_dat::ops
