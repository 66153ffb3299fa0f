/*
 * Runs jobs on a fixed set of jthreads that take them from a deque guarded by one mutex.
 * try_submit appends a job and wakes one thread. The destructor sets closing_, takes out every
 * waiting job under the lock, wakes all threads and joins them.
 */
#include "worker_pool.hpp"

namespace ostrel_dat::cli {

WorkerPool::WorkerPool(unsigned threads, std::size_t max_queued) : max_queued_(max_queued) {
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  std::deque<std::move_only_function<void()>> dropped;
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    // The unstarted jobs are destroyed outside the lock, when dropped leaves scope after the
    // threads have joined.
    dropped.swap(queue_);
  }
  wake_.notify_all();
  threads_.clear();  // joins
}

bool WorkerPool::try_submit(std::move_only_function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    if (closing_ || queue_.size() >= max_queued_) return false;
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::work() {
  for (;;) {
    std::move_only_function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      // closing_ is checked before the queue, so a woken worker quits rather than start another
      // job.
      if (closing_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // The job runs without the lock, so other workers and try_submit carry on meanwhile.
    job();
  }
}

}  // namespace ostrel_dat::cli
