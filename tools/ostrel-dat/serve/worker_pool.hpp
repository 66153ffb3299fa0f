// The threads that do the viewer's real work (fetching, expanding,
// searching, comparing), apart from the thread that reads and writes the
// connections. The queue is bounded: a job that finds it full is refused,
// and its request answered 503, rather than left to pile up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel_dat::cli {

class WorkerPool {
 public:
  WorkerPool(unsigned threads, std::size_t max_queued);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // Drops the jobs not started and waits for the running ones.
  ~WorkerPool();

  // False when the queue is full or the pool is shutting down.
  [[nodiscard]] bool try_submit(std::move_only_function<void()> job);

 private:
  void work();

  const std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> queue_;
  bool closing_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace ostrel_dat::cli
