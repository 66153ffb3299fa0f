// A file opened read-only and read only at explicit offsets, never through a
// file position, so any number of threads may read at once.
//
// Two ways to reach the bytes: positioned reads (pread/preadv), which work on
// any file and cost one system call per read; or a read-only memory mapping
// of the whole file made when it is opened, after which a read is a copy from
// memory. Both give the same bytes and the same errors; the mapping's one
// hazard is that a file truncated by another process while it is mapped
// makes the reading process fault (SIGBUS) instead of failing a read.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace ostrel_dat {

enum class ReadMethod : std::uint8_t { PositionedReads, MemoryMap };

class ReadOnlyFile {
 public:
  [[nodiscard]] static std::expected<ReadOnlyFile, std::error_code> open(
      const std::filesystem::path& path, ReadMethod method = ReadMethod::PositionedReads);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // Length of the file when it was opened.
  std::uint64_t size() const noexcept { return size_; }
  ReadMethod method() const noexcept { return method_; }

  // With ReadMethod::MemoryMap, the whole file; otherwise empty.
  std::span<const std::uint8_t> mapped() const noexcept {
    return {map_, map_ != nullptr ? size_ : 0};
  }

  // Fills all of `buf` from `offset` on. Interrupted reads are retried; a file
  // that ends first gives IoErrc::UnexpectedEof.
  [[nodiscard]] std::expected<void, std::error_code> read_exact_at_compat(
      std::span<std::uint8_t> buf, std::uint64_t offset) const;

  // Reads as many bytes as the file holds from `offset` on, up to buf.size().
  [[nodiscard]] std::expected<std::size_t, std::error_code> read_up_to_at(
      std::span<std::uint8_t> buf, std::uint64_t offset) const;

  // Reads one block's 4-byte link and the payload bytes that follow it, with a
  // single vectored read where possible. Errors as read_exact_at_compat.
  [[nodiscard]] std::expected<std::uint32_t, std::error_code> read_block_at(
      std::span<std::uint8_t> payload, std::uint64_t offset) const;

 private:
  ReadOnlyFile(int fd, std::uint64_t size, ReadMethod method, const std::uint8_t* map) noexcept
      : fd_(fd), size_(size), method_(method), map_(map) {}
  void close() noexcept;

  int fd_ = -1;
  std::uint64_t size_ = 0;
  ReadMethod method_ = ReadMethod::PositionedReads;
  // Null when not mapped, and for an empty file, which cannot be mapped.
  const std::uint8_t* map_ = nullptr;
};

}  // namespace ostrel_dat
