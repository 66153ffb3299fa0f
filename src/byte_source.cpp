// Positioned reads on a read-only file descriptor, views into a read-only
// mapping of the whole file, or views into a buffer in memory.
#include "ostrel_dat/byte_source.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

namespace ostrel_dat {
namespace {

std::error_code last_error() {
  return {errno, std::system_category()};
}

// Closes `fd` on every path out of opening a source that does not keep it.
class FdGuard {
 public:
  explicit FdGuard(int fd) noexcept : fd_(fd) {}
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  ~FdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  int release() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Everything `fd` yields from offset 0 to its end, read with positioned
// reads; a descriptor that cannot seek is read from where it stands.
// `expected` (the length the file reports) sizes the buffer; one byte more
// lets the read that meets the end find room, so a file of the expected
// length is read without growing.
std::expected<std::vector<std::uint8_t>, std::error_code> read_all(int fd, std::size_t expected) {
  std::vector<std::uint8_t> bytes(expected > 0 ? expected + 1 : 64 * 1024);
  std::size_t done = 0;
  bool positioned = true;
  for (;;) {
    if (done == bytes.size()) bytes.resize(2 * bytes.size());
    std::uint8_t* const to = bytes.data() + done;
    const std::size_t room = bytes.size() - done;
    const ssize_t n =
        positioned ? ::pread(fd, to, room, static_cast<off_t>(done)) : ::read(fd, to, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ESPIPE && positioned && done == 0) {
        positioned = false;
        continue;
      }
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace

std::expected<ByteSource, std::error_code> ByteSource::open(const std::filesystem::path& path,
                                                            ReadMethod method) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return from_descriptor(fd, method);
}

std::expected<ByteSource, std::error_code> ByteSource::open_fd(int fd, ReadMethod method) {
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return std::unexpected(last_error());
  return from_descriptor(own, method);
}

std::expected<ByteSource, std::error_code> ByteSource::from_descriptor(int descriptor,
                                                                       ReadMethod method) {
  FdGuard fd(descriptor);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  switch (method) {
    case ReadMethod::PositionedReads:
      return ByteSource(fd.release(), size, method, nullptr);
    case ReadMethod::MemoryMap: {
      if (size == 0) return ByteSource(-1, 0, method, nullptr);
      void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
      if (map == MAP_FAILED) return std::unexpected(last_error());
      // The mapping keeps the file's bytes reachable; the descriptor is
      // closed with the guard.
      return ByteSource(-1, size, method, static_cast<const std::uint8_t*>(map));
    }
    case ReadMethod::Memory: {
      auto bytes = read_all(fd.get(), S_ISREG(st.st_mode) ? static_cast<std::size_t>(size) : 0);
      if (!bytes) return std::unexpected(bytes.error());
      return adopt(std::move(*bytes));
    }
  }
  return std::unexpected(std::make_error_code(std::errc::invalid_argument));
}

ByteSource ByteSource::borrow(std::span<const std::uint8_t> bytes) noexcept {
  return ByteSource(-1, bytes.size(), ReadMethod::Memory, bytes.data());
}

ByteSource ByteSource::adopt(std::vector<std::uint8_t>&& bytes) noexcept {
  ByteSource source(-1, bytes.size(), ReadMethod::Memory, nullptr);
  source.owned_ = std::move(bytes);
  source.data_ = source.owned_.data();
  return source;
}

std::uint64_t ByteSource::next_id() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Moving a vector keeps its buffer, so data_ stays valid for an owned one.
ByteSource::ByteSource(ByteSource&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      method_(other.method_),
      data_(std::exchange(other.data_, nullptr)),
      owned_(std::move(other.owned_)),
      id_(std::exchange(other.id_, 0)),
      read_ahead_(std::exchange(other.read_ahead_, false)) {}

ByteSource& ByteSource::operator=(ByteSource&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
    method_ = other.method_;
    data_ = std::exchange(other.data_, nullptr);
    owned_ = std::move(other.owned_);
    id_ = std::exchange(other.id_, 0);
    read_ahead_ = std::exchange(other.read_ahead_, false);
  }
  return *this;
}

ByteSource::~ByteSource() {
  close();
}

void ByteSource::close() noexcept {
  if (method_ == ReadMethod::MemoryMap && data_ != nullptr) {
    ::munmap(const_cast<std::uint8_t*>(data_), size_);
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  data_ = nullptr;
  size_ = 0;
  owned_ = {};
}

std::expected<std::span<const std::uint8_t>, std::error_code> ByteSource::read(
    std::uint64_t offset, std::size_t n, std::uint8_t* scratch) const {
  if (method_ != ReadMethod::PositionedReads) {
    if (offset >= size_) return std::span<const std::uint8_t>{};
    return std::span(data_ + offset,
                     static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - offset)));
  }
  // The file may have grown or shrunk since it was opened: read up to `n`
  // bytes whatever its size said, and stop where it ends now.
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, scratch + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return std::span<const std::uint8_t>(scratch, done);
}

}  // namespace ostrel_dat
