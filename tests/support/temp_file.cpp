/*
 * Creates a uniquely named directory under the system temporary directory, writes one file into
 * it, and removes the whole directory when the owning TempFile is destroyed or assigned over. A
 * move leaves the source with empty paths, so its own removal then does nothing.
 */
#include "support/temp_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

namespace ostrel_dat::fixture {
namespace {

std::filesystem::path make_unique_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-dat-XXXXXX").string();
  // mkdtemp replaces the X's inside the buffer itself, which is why the pattern is a mutable
  // string.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  return pattern;
}

}  // namespace

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing before the check makes a failed final flush show in the stream state.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

TempFile::TempFile(std::span<const std::uint8_t> bytes, std::string_view name)
    : dir_(make_unique_dir()), path_(dir_ / name) {
  try {
    write_file(path_, bytes);
  } catch (...) {
    // A constructor that throws runs no destructor, so the fresh directory is removed here.
    remove();
    throw;
  }
}

TempFile::TempFile(TempFile&& other) noexcept
    : dir_(std::exchange(other.dir_, {})), path_(std::exchange(other.path_, {})) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove();
    dir_ = std::exchange(other.dir_, {});
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempFile::~TempFile() {
  remove();
}

void TempFile::remove() noexcept {
  if (dir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  dir_.clear();
  path_.clear();
}

}  // namespace ostrel_dat::fixture
