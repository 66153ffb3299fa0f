// Positioned reads on a read-only file descriptor (pread/preadv), or copies
// from a read-only mapping of the whole file.
#include "ostrel_dat/read_only_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/dat_error.hpp"

namespace ostrel_dat {
namespace {

// Wraps the current errno in the system category. Callers take it before any `::close`, since
// close can overwrite errno.
std::error_code last_error() {
  return {errno, std::system_category()};
}

std::unexpected<std::error_code> unexpected_eof() {
  return std::unexpected(make_error_code(IoErrc::UnexpectedEof));
}

}  // namespace

std::expected<ReadOnlyFile, std::error_code> ReadOnlyFile::open(const std::filesystem::path& path,
                                                                ReadMethod method) {
  // O_CLOEXEC keeps the descriptor from passing to programs started by exec.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  // The size is taken once, here. The mapped read paths treat it as the end of the file. pread
  // stops only at the file's real end.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint8_t* map = nullptr;
  // An empty file is not mapped, so map_ stays null. With size_ 0, both mapped read paths return
  // before touching map_: read_up_to_at returns 0, and read_block_at returns UnexpectedEof.
  if (method == ReadMethod::MemoryMap && size > 0) {
    void* addr = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (addr == MAP_FAILED) {
      auto error = last_error();
      ::close(fd);
      return std::unexpected(error);
    }
    map = static_cast<const std::uint8_t*>(addr);
  }
  // The descriptor stays open even when mapped. close() releases both.
  return ReadOnlyFile(fd, size, method, map);
}

// The source is left with fd -1 and a null map, so its own close() releases nothing.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      method_(other.method_),
      map_(std::exchange(other.map_, nullptr)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    // Releases this object's descriptor and mapping before taking the other's. The self-move guard
    // keeps it from closing what it is about to take.
    close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
    method_ = other.method_;
    map_ = std::exchange(other.map_, nullptr);
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
  close();
}

void ReadOnlyFile::close() noexcept {
  // Unmaps with size_, the length mapped in open(). Resetting the fields afterwards makes a second
  // close() do nothing.
  if (map_ != nullptr) ::munmap(const_cast<std::uint8_t*>(map_), size_);
  if (fd_ >= 0) ::close(fd_);
  map_ = nullptr;
  fd_ = -1;
}

std::expected<std::size_t, std::error_code> ReadOnlyFile::read_up_to_at(
    std::span<std::uint8_t> buf, std::uint64_t offset) const {
  if (method_ == ReadMethod::MemoryMap) {
    // An offset at or past the end reads 0 bytes rather than failing. For example, size 10, offset
    // 6 and an 8-byte buf copy min(8, 4) = 4 bytes.
    if (offset >= size_) return 0;
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), size_ - offset));
    if (n > 0) std::memcpy(buf.data(), map_ + offset, n);
    return n;
  }
  std::size_t done = 0;
  // Retries on EINTR and continues after partial reads. The count comes back short only when pread
  // returns 0 at end of file.
  while (done < buf.size()) {
    ssize_t n =
        ::pread(fd_, buf.data() + done, buf.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::expected<void, std::error_code> ReadOnlyFile::read_exact_at_compat(
    std::span<std::uint8_t> buf, std::uint64_t offset) const {
  auto got = read_up_to_at(buf, offset);
  if (!got) return std::unexpected(got.error());
  // Any short count, including 0, becomes UnexpectedEof.
  if (*got != buf.size()) return unexpected_eof();
  return {};
}

std::expected<std::uint32_t, std::error_code> ReadOnlyFile::read_block_at(
    std::span<std::uint8_t> payload, std::uint64_t offset) const {
  std::uint8_t link[4];
  if (method_ == ReadMethod::MemoryMap) {
    // Testing offset > size_ first keeps size_ - offset from wrapping. With size 100 and offset
    // 96, an empty payload fits exactly, but a 1-byte payload is EOF.
    if (offset > size_ || size_ - offset < sizeof link + payload.size()) return unexpected_eof();
    if (!payload.empty()) std::memcpy(payload.data(), map_ + offset + sizeof link, payload.size());
    return ByteCursor::load_u32_le(map_ + offset);
  }
  // One preadv fills the 4-byte little-endian link and then the payload. With an empty payload,
  // only the link's iovec is passed.
  iovec iov[2] = {{link, sizeof link}, {payload.data(), payload.size()}};
  ssize_t n;
  do {
    n = ::preadv(fd_, iov, payload.empty() ? 1 : 2, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return std::unexpected(last_error());
  // A short vectored read is finished piece by piece; it is rare (end of file,
  // signals), so the simple path is good enough.
  auto got = static_cast<std::size_t>(n);
  // A read shorter than the link placed no payload bytes. So the link's rest is read at
  // offset+got, and then got counts just the link.
  if (got < sizeof link) {
    auto rest = read_exact_at_compat(std::span(link + got, sizeof link - got), offset + got);
    if (!rest) return std::unexpected(rest.error());
    got = sizeof link;
  }
  if (got < sizeof link + payload.size()) {
    // For example, a 100-byte payload and n = 54 leave 50 payload bytes in place, and
    // payload[50..] is read from offset+54.
    std::size_t have = got - sizeof link;
    auto rest = read_exact_at_compat(payload.subspan(have), offset + got);
    if (!rest) return std::unexpected(rest.error());
  }
  return ByteCursor::load_u32_le(link);
}

}  // namespace ostrel_dat
