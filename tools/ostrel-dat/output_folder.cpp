#include "output_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace ostrel_dat::cli {
namespace {

// Folder and file names come from the type catalogue and hex digits only;
// checked anyway, since this is what stands between the archive and the
// file system.
bool is_plain_component(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.';
  }) && name.front() != '.';
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '/';
  path += name;
  return path;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// A name no extracted file has: it starts with a dot.
std::string temporary_name(std::string_view name) {
  static std::atomic<unsigned> counter{0};
  // Built by appending: g++ 12 at -O3 warns falsely (-Wrestrict) about the
  // equivalent chain of operator+ on a string literal.
  std::string temporary(".");
  temporary += name;
  temporary += ".part-";
  temporary += std::to_string(::getpid());
  temporary += '-';
  temporary += std::to_string(counter.fetch_add(1));
  return temporary;
}

// Moves `from` to `to` within one folder; without `replace`, fails with
// EEXIST when `to` exists. Filesystems without RENAME_NOREPLACE get a hard
// link, which never replaces either, and the temporary name is removed.
int move_into_place(int dir, const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
  ::unlinkat(dir, from.c_str(), 0);
  return 0;
}

}  // namespace

std::expected<OutputFolder, WriteError> OutputFolder::open(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(WriteError{"", ec.value(), "cannot create"});
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(WriteError{"", errno, "cannot open"});
  return OutputFolder(fd);
}

OutputFolder::OutputFolder(OutputFolder&& other) noexcept
    : fd_(other.fd_), folders_(std::move(other.folders_)) {
  other.fd_ = -1;
  other.folders_.clear();
}

OutputFolder::~OutputFolder() {
  for (const auto& [name, fd] : folders_)
    ::close(fd);
  if (fd_ >= 0) ::close(fd_);
}

std::expected<int, WriteError> OutputFolder::folder_fd(std::string_view folder) {
  if (auto it = folders_.find(folder); it != folders_.end()) return it->second;
  const std::string name(folder);
  if (!is_plain_component(name)) return std::unexpected(WriteError{name, EINVAL, "cannot create"});
  if (::mkdirat(fd_, name.c_str(), 0755) != 0 && errno != EEXIST) {
    return std::unexpected(WriteError{name, errno, "cannot create"});
  }
  // O_NOFOLLOW: a link in the folder's place is refused, not entered.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno == ELOOP ? ENOTDIR : errno;
    return std::unexpected(WriteError{name, error, "cannot use"});
  }
  folders_.emplace(name, fd);
  return fd;
}

std::expected<bool, WriteError> OutputFolder::exists(std::string_view folder,
                                                     std::string_view name) {
  auto dir = folder_fd(folder);
  if (!dir) return std::unexpected(dir.error());
  struct stat st {};
  const std::string file(name);
  if (::fstatat(*dir, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  return std::unexpected(WriteError{joined(folder, name), errno, "cannot inspect"});
}

std::expected<bool, WriteError> OutputFolder::write(std::string_view folder, std::string_view name,
                                                    std::span<const std::uint8_t> bytes,
                                                    Replace replace) {
  auto dir = folder_fd(folder);
  if (!dir) return std::unexpected(dir.error());
  if (!is_plain_component(name)) {
    return std::unexpected(WriteError{joined(folder, name), EINVAL, "cannot create"});
  }
  const std::string final_name(name);
  const std::string temporary = temporary_name(name);
  const int fd = ::openat(*dir, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(WriteError{joined(folder, name), errno, "cannot create"});
  const bool written = write_all(fd, bytes);
  int error = written ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    error = move_into_place(*dir, temporary, final_name, replace == Replace::Always);
    if (error == 0) return true;
  }
  ::unlinkat(*dir, temporary.c_str(), 0);
  if (error == EEXIST) return false;
  return std::unexpected(WriteError{joined(folder, name), error, "cannot write"});
}

}  // namespace ostrel_dat::cli
