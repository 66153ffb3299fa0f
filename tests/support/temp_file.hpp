// Files on disk for tests that open archives by path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace ostrel_dat::fixture {

// Writes `bytes` to `path`, replacing any file there. Throws
// std::runtime_error when the file cannot be written.
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A file in a fresh directory of its own under the system's temporary
// directory; the directory and everything in it are removed on destruction.
// Move-only.
class TempFile {
 public:
  explicit TempFile(std::span<const std::uint8_t> bytes, std::string_view name = "archive.dat");
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  // The private directory: a place for more files, or for paths that do not
  // exist.
  const std::filesystem::path& dir() const { return dir_; }

 private:
  void remove() noexcept;

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

}  // namespace ostrel_dat::fixture
