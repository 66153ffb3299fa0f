// ByteSource: the bytes of an archive, and the one place that decides how
// they are reached.
//
// Three ways: positioned reads (pread) on a read-only file descriptor, which
// work on any file and cost one system call per read; a read-only mapping of
// the whole file made when it is opened, after which a read is a view into
// memory; or a buffer in memory, borrowed from the caller or owned. All give
// the same bytes and the same errors. The mapping's one hazard is that a file
// truncated by another process while it is mapped makes the reading process
// fault (SIGBUS) instead of failing a read.
//
// Reads never use or move a file position, so any number of threads may read
// from one source at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

namespace ostrel_dat {

enum class ReadMethod : std::uint8_t {
  PositionedReads,  // pread on the open file
  MemoryMap,        // a read-only mapping of the whole file
  Memory,           // bytes in memory: given by the caller, or a file read whole on opening
};

class ByteSource {
 public:
  // Opens the file at `path` for reading with `method`. With
  // ReadMethod::Memory the whole file is read here, up to its end, so pipes
  // and files that do not know their size work too.
  [[nodiscard]] static std::expected<ByteSource, std::error_code> open(
      const std::filesystem::path& path, ReadMethod method = ReadMethod::PositionedReads);
  // Reads the file open on `fd`, which stays the caller's: the source keeps
  // a duplicate of it (close-on-exec) where it needs one, so the caller may
  // close its own at once. Reads start at offset 0 whatever the descriptor's
  // position; only a descriptor that cannot seek (a pipe) is read with
  // ReadMethod::Memory from where it stands, up to its end. Otherwise the
  // same results and errors as open() on the file's path.
  [[nodiscard]] static std::expected<ByteSource, std::error_code> open_fd(
      int fd, ReadMethod method = ReadMethod::PositionedReads);
  // Reads `bytes` in place. The caller keeps them alive and unchanged for as
  // long as the source, or an archive opened from it, exists.
  [[nodiscard]] static ByteSource borrow(std::span<const std::uint8_t> bytes) noexcept;
  // Takes the bytes over.
  [[nodiscard]] static ByteSource adopt(std::vector<std::uint8_t>&& bytes) noexcept;

  ByteSource(ByteSource&& other) noexcept;
  ByteSource& operator=(ByteSource&& other) noexcept;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  ~ByteSource();

  // Number of bytes; for a file, its length when it was opened.
  std::uint64_t size() const noexcept { return size_; }
  ReadMethod method() const noexcept { return method_; }
  // Tells this source apart from every other made in the process, those
  // since destroyed included; 0 for a source moved from.
  std::uint64_t id() const noexcept { return id_; }

  // Whether readers look ahead: set for a reader that takes most of the
  // source in ascending order, a command over a whole archive. Positioned
  // reads then fill a buffer of the thread's from where they start, and the
  // thread keeps it for the next item it reads from this source (see
  // chain_window.hpp), instead of reading each item alone. Items then come
  // from a read made for an item before them, so a file that changes while
  // it is read may show the older bytes. No effect on bytes in memory.
  bool read_ahead() const noexcept { return read_ahead_; }
  void set_read_ahead(bool on) noexcept { read_ahead_ = on; }

  // Every byte, when they lie in memory (a mapping or a buffer); empty for
  // positioned reads.
  std::span<const std::uint8_t> memory() const noexcept {
    return {data_, data_ != nullptr ? static_cast<std::size_t>(size_) : 0};
  }

  // Reads up to `n` bytes from `offset` on. The view returned lies in the
  // source's memory when it has some, and otherwise in `scratch`, which must
  // hold `n` bytes and which the read fills. It is shorter than `n` only where
  // the source ends. Interrupted reads are retried; other failures are
  // returned as they come.
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, std::error_code> read(
      std::uint64_t offset, std::size_t n, std::uint8_t* scratch) const;

 private:
  ByteSource(int fd, std::uint64_t size, ReadMethod method, const std::uint8_t* data) noexcept
      : fd_(fd), size_(size), method_(method), data_(data), id_(next_id()) {}
  static std::uint64_t next_id() noexcept;
  // Takes over `fd`, a descriptor of the source's own, and closes it on
  // every path that does not keep it.
  static std::expected<ByteSource, std::error_code> from_descriptor(int fd, ReadMethod method);
  void close() noexcept;

  int fd_ = -1;  // positioned reads only; a mapping needs no descriptor
  std::uint64_t size_ = 0;
  ReadMethod method_ = ReadMethod::Memory;
  // The mapping or the buffer; null for positioned reads and for an empty
  // file, which cannot be mapped.
  const std::uint8_t* data_ = nullptr;
  std::vector<std::uint8_t> owned_;  // the buffer, when the source owns it
  std::uint64_t id_ = 0;
  bool read_ahead_ = false;
};

}  // namespace ostrel_dat
