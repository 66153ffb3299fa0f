// The sink that replaces a file through a temporary file in its folder.
#include "ostrel_dat/file_sink.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <system_error>

namespace ostrel_dat {
namespace {

// A temporary name is tried this many times before giving up on names taken.
constexpr int kNameAttempts = 100;
// The destination's name as far as it goes into a temporary name, which
// must stay within the 255 bytes a name may have.
constexpr std::size_t kNameStem = 200;

// Linking an unnamed file into a folder goes through its /proc/self/fd
// entry: without /proc the file could never be given a name.
bool can_link_unnamed() noexcept {
  return ::access("/proc/self/fd", X_OK) == 0;
}

}  // namespace

int FileSinkCalls::open_at(int dir, const char* name, int flags, mode_t mode) {
  return ::openat(dir, name, flags, mode);
}
ssize_t FileSinkCalls::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  return ::pwrite(fd, data, size, offset);
}
int FileSinkCalls::fsync(int fd) {
  return ::fsync(fd);
}
int FileSinkCalls::link_at(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return ::linkat(from_dir, from, to_dir, to, flags);
}
int FileSinkCalls::rename_at(int from_dir, const char* from, int to_dir, const char* to) {
  return ::renameat(from_dir, from, to_dir, to);
}
FileSinkCalls& FileSinkCalls::system() {
  static FileSinkCalls calls;
  return calls;
}

std::expected<std::unique_ptr<FileSink>, DatError> FileSink::create(
    const std::filesystem::path& path, FileSinkCalls* calls) {
  const auto fail = [&](int error) {
    return std::unexpected(DatError::path_error(path, {error, std::system_category()}));
  };
  FileSinkCalls& c = calls != nullptr ? *calls : FileSinkCalls::system();
  std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return fail(EISDIR);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const int dir = c.open_at(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (dir < 0) return fail(errno);
  std::unique_ptr<FileSink> sink(new FileSink(path, std::move(name), dir, c));
  // A directory in the destination's place would only be found at the
  // rename, after the whole archive was written.
  struct stat st {};
  if (::fstatat(dir, sink->name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return fail(EISDIR);
  if (auto opened = sink->open_temporary(); !opened) return std::unexpected(opened.error());
  return sink;
}

FileSink::~FileSink() {
  discard();
}

std::string FileSink::temporary_name() {
  static std::atomic<unsigned> counter{0};
  std::string out(".");
  out += name_.substr(0, kNameStem);
  out += '.';
  out += std::to_string(::getpid());
  out += '-';
  out += std::to_string(counter.fetch_add(1));
  out += ".tmp";
  return out;
}

DatError FileSink::error(int errno_value) const {
  return DatError::path_error(path_, {errno_value, std::system_category()});
}

std::expected<void, DatError> FileSink::open_temporary() {
  if (can_link_unnamed()) {
    fd_ = calls_->open_at(dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) return {};
    // File systems without unnamed files say EOPNOTSUPP; kernels that
    // predate them take the flag for O_DIRECTORY and say EISDIR.
    if (errno != EOPNOTSUPP && errno != EISDIR) return std::unexpected(error(errno));
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = temporary_name();
    fd_ = calls_->open_at(dir_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd_ >= 0) {
      temporary_ = std::move(name);
      named_ = true;
      return {};
    }
    if (errno != EEXIST) return std::unexpected(error(errno));
  }
  return std::unexpected(error(EEXIST));
}

std::expected<void, DatError> FileSink::name_temporary() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = temporary_name();
    if (calls_->link_at(AT_FDCWD, self.c_str(), dir_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = std::move(name);
      return {};
    }
    if (errno != EEXIST) return std::unexpected(error(errno));
  }
  return std::unexpected(error(EEXIST));
}

std::expected<void, DatError> FileSink::write_at(std::uint64_t offset,
                                                 std::span<const std::uint8_t> bytes) {
  if (done_) return std::unexpected(error(EBADF));
  constexpr auto kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  while (!bytes.empty()) {
    if (offset > kMaxOffset - bytes.size()) return std::unexpected(error(EFBIG));
    const ssize_t n = calls_->pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(error(errno));
    // A write that makes no progress would never finish: a full disk.
    if (n == 0) return std::unexpected(error(ENOSPC));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return {};
}

std::expected<void, DatError> FileSink::commit() {
  if (done_) return std::unexpected(error(EBADF));
  const auto fail = [&](int errno_value) {
    discard();
    return std::unexpected(error(errno_value));
  };
  if (calls_->fsync(fd_) != 0) return fail(errno);
  if (!named_) {
    if (auto linked = name_temporary(); !linked) {
      discard();
      return std::unexpected(linked.error());
    }
  }
  if (calls_->rename_at(dir_, temporary_.c_str(), dir_, name_.c_str()) != 0) return fail(errno);
  // The temporary name is the destination's now: nothing to remove.
  temporary_.clear();
  done_ = true;
  // The rename lives in the folder, which must reach the disk too.
  const int synced = calls_->fsync(dir_);
  const int sync_error = errno;
  close_all();
  if (synced != 0) return std::unexpected(error(sync_error));
  return {};
}

void FileSink::discard() noexcept {
  if (!done_) {
    done_ = true;
    if (!temporary_.empty()) ::unlinkat(dir_, temporary_.c_str(), 0);
    temporary_.clear();
  }
  close_all();
}

void FileSink::close_all() noexcept {
  if (fd_ >= 0) ::close(fd_);
  if (dir_ >= 0) ::close(dir_);
  fd_ = dir_ = -1;
}

}  // namespace ostrel_dat
