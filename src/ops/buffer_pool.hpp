// Byte buffers that the workers of one command reuse from file to file, so
// that reading a file allocates only while a buffer grows. They go with the
// pool when the command ends, instead of staying with a long-lived thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace ostrel_dat::ops {

class BufferPool {
 public:
  using Buffer = std::vector<std::uint8_t>;

  // A buffer out of the pool while the lease lives.
  class Lease {
   public:
    explicit Lease(BufferPool& pool) : pool_(pool), buffer_(pool.take()) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.give(std::move(buffer_)); }
    Buffer& operator*() noexcept { return buffer_; }

   private:
    BufferPool& pool_;
    Buffer buffer_;
  };

 private:
  Buffer take() {
    const std::lock_guard lock(mutex_);
    if (free_.empty()) return {};
    Buffer buffer = std::move(free_.back());
    free_.pop_back();
    return buffer;
  }

  void give(Buffer&& buffer) noexcept {
    buffer.clear();
    const std::lock_guard lock(mutex_);
    try {
      free_.push_back(std::move(buffer));
    } catch (...) {
      // Out of memory: the buffer is dropped, and the next lease starts empty.
    }
  }

  std::mutex mutex_;
  std::vector<Buffer> free_;
};

}  // namespace ostrel_dat::ops
