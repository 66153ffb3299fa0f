// A file opened read-only, read only through positioned reads, which neither
// use nor move a file position, so any number of threads may read at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

namespace ostrel_dat {

class ReadOnlyFile {
 public:
  [[nodiscard]] static std::expected<ReadOnlyFile, std::error_code> open(
      const std::filesystem::path& path);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // Length of the file when it was opened.
  std::uint64_t size() const noexcept { return size_; }

  // Fills all of `buf` from `offset` on. Interrupted reads are retried; a file
  // that ends first gives IoErrc::UnexpectedEof.
  [[nodiscard]] std::expected<void, std::error_code> read_exact_at_compat(
      std::span<std::uint8_t> buf, std::uint64_t offset) const;

  // Reads as many bytes as the file holds from `offset` on, up to buf.size().
  [[nodiscard]] std::expected<std::size_t, std::error_code> read_up_to_at(
      std::span<std::uint8_t> buf, std::uint64_t offset) const;

  // Reads one block's 4-byte link and the payload bytes that follow it with a
  // single vectored read where possible. Errors as read_exact_at_compat.
  [[nodiscard]] std::expected<std::uint32_t, std::error_code> read_block_at(
      std::span<std::uint8_t> payload, std::uint64_t offset) const;

 private:
  ReadOnlyFile(int fd, std::uint64_t size) noexcept : fd_(fd), size_(size) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace ostrel_dat
