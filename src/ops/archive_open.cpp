// Opening an archive through the library, and saying why a file is none.
#include "ostrel_dat/ops/archive_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <ostream>

#include "ostrel_dat/byte_cursor.hpp"

namespace ostrel_dat::ops {
namespace {

constexpr std::uint64_t kHeaderEnd = DatHeader::kFileOffset + DatHeader::kSize;

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The library's category, so that the errors compare and print as its own.
std::error_code last_error() {
  return {errno, std::system_category()};
}

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "not a regular file but a FIFO";
  if (S_ISCHR(mode)) return "not a regular file but a character device";
  if (S_ISBLK(mode)) return "not a regular file but a block device";
  if (S_ISSOCK(mode)) return "not a regular file but a socket";
  return "not a regular file";
}

std::string too_short(std::uint64_t size) {
  return std::to_string(size) + " bytes, shorter than the " + std::to_string(kHeaderEnd) +
         "-byte header";
}

std::optional<DatHeader> header_in(std::span<const std::uint8_t> raw) {
  ByteCursor cursor(raw);
  auto header = DatHeader::read(cursor);
  if (!header) return std::nullopt;
  return *header;
}

// The header of the file open on `fd`, when it can still be read whole.
std::optional<DatHeader> header_of(int fd) {
  std::array<std::uint8_t, DatHeader::kSize> raw{};
  ssize_t got = -1;
  do {
    got = ::pread(fd, raw.data(), raw.size(), DatHeader::kFileOffset);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(raw.size())) return std::nullopt;
  return header_in(raw);
}

// Why the library did not open a regular file of `size` bytes, given its
// header when it could be read. An unexpected end of file is the file's
// fault (it is cut short, or a header sends the reader past its end), any
// other I/O error the system's.
ArchiveOpenError refusal(DatError error, std::uint64_t size,
                         const std::optional<DatHeader>& header) {
  if (error.kind() == DatErrorKind::PathError)
    return ArchiveOpenError::unreadable(std::move(error));
  if (size < kHeaderEnd) return ArchiveOpenError::not_archive(too_short(size), std::move(error));
  // A header that cannot be read now, though the file is long enough: it
  // shrank, or the system failed to read it.
  if (!header) return ArchiveOpenError::unreadable(std::move(error));
  for (const HeaderProblem& problem : header_problems(*header, size)) {
    if (problem.not_archive) {
      return ArchiveOpenError::not_archive(describe(problem), std::move(error));
    }
  }
  if (error.kind() == DatErrorKind::Io &&
      error.io_error() != make_error_code(IoErrc::UnexpectedEof)) {
    return ArchiveOpenError::unreadable(std::move(error));
  }
  return ArchiveOpenError::damaged(std::move(error), header_problems(*header, size));
}

// The archive in the file open on `fd`, which `name` stands for in errors.
std::expected<DatDatabase, ArchiveOpenError> open_descriptor(int fd,
                                                             const std::filesystem::path& name,
                                                             const OpenOptions& options) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return std::unexpected(ArchiveOpenError::unreadable(DatError::path_error(name, last_error())));
  }
  // The library would read a directory's or a device's bytes as whatever
  // they give, and wait on a FIFO for a writer; it is never asked to.
  if (!S_ISREG(st.st_mode)) {
    const std::error_code why(S_ISDIR(st.st_mode) ? EISDIR : EOPNOTSUPP, std::system_category());
    return std::unexpected(
        ArchiveOpenError::not_archive(kind_of(st.st_mode), DatError::path_error(name, why)));
  }
  auto db = DatDatabase::open_fd(fd, options);
  if (db) return std::move(*db);
  DatError error = std::move(db.error());
  // The library names the descriptor it was given; the caller knows the
  // file by `name`.
  if (error.kind() == DatErrorKind::PathError) error = DatError::path_error(name, error.io_error());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const auto header = size >= kHeaderEnd ? header_of(fd) : std::nullopt;
  return std::unexpected(refusal(std::move(error), size, header));
}

template <class Open>
std::expected<DatDatabase, ArchiveOpenError> open_in_memory(std::span<const std::uint8_t> bytes,
                                                            Open open) {
  const std::uint64_t size = bytes.size();
  const auto header = size >= kHeaderEnd
                          ? header_in(bytes.subspan(DatHeader::kFileOffset, DatHeader::kSize))
                          : std::nullopt;
  auto db = open();
  if (db) return std::move(*db);
  return std::unexpected(refusal(std::move(db.error()), size, header));
}

}  // namespace

ArchiveOpenError ArchiveOpenError::unreadable(DatError error) {
  return ArchiveOpenError(OpenRefusal::Unreadable, std::move(error));
}

ArchiveOpenError ArchiveOpenError::not_archive(std::string reason, DatError error) {
  ArchiveOpenError out(OpenRefusal::NotArchive, std::move(error));
  out.reason_ = std::move(reason);
  return out;
}

ArchiveOpenError ArchiveOpenError::damaged(DatError error, std::vector<HeaderProblem> header) {
  ArchiveOpenError out(OpenRefusal::Damaged, std::move(error));
  out.header_ = std::move(header);
  return out;
}

std::string ArchiveOpenError::message() const {
  switch (kind_) {
    case OpenRefusal::Unreadable:
      if (error_.kind() == DatErrorKind::PathError) return io_error_message(error_.io_error());
      return error_.message();
    case OpenRefusal::NotArchive:
      // A PathError here stands for a file the library was never given.
      if (error_.kind() == DatErrorKind::PathError) return "not a .dat archive (" + reason_ + ")";
      return "not a .dat archive (" + reason_ + "): " + error_.message();
    case OpenRefusal::Damaged:
      break;
  }
  std::string out = "damaged archive, its directory cannot be read: " + error_.message();
  // A header problem that did not stop the reading may explain the failure.
  const char* separator = " (header: ";
  for (const HeaderProblem& problem : header_) {
    out += separator;
    out += describe(problem);
    separator = "; ";
  }
  if (!header_.empty()) out += ')';
  return out;
}

std::string ArchiveOpenError::debug_string() const {
  switch (kind_) {
    case OpenRefusal::Unreadable:
      return "Unreadable(" + error_.debug_string() + ")";
    case OpenRefusal::NotArchive:
      return "NotArchive(" + debug_quote(reason_) + ", " + error_.debug_string() + ")";
    case OpenRefusal::Damaged:
      break;
  }
  return "Damaged(" + error_.debug_string() + ", " + std::to_string(header_.size()) +
         " header problems)";
}

std::ostream& operator<<(std::ostream& os, const ArchiveOpenError& error) {
  return os << error.message();
}

std::expected<DatDatabase, ArchiveOpenError> open_archive_fd(int fd, OpenOptions options) {
  return open_descriptor(fd, "/dev/fd/" + std::to_string(fd), options);
}

std::expected<DatDatabase, ArchiveOpenError> open_archive(const std::filesystem::path& path,
                                                          OpenOptions options) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    return std::unexpected(ArchiveOpenError::unreadable(DatError::path_error(path, last_error())));
  }
  return open_descriptor(fd.get(), path, options);
}

std::expected<DatDatabase, ArchiveOpenError> open_archive_bytes(std::vector<std::uint8_t>&& bytes) {
  const std::span<const std::uint8_t> view(bytes);
  return open_in_memory(view, [&] { return DatDatabase::open_memory(std::move(bytes)); });
}

std::expected<DatDatabase, ArchiveOpenError> open_archive_bytes(
    std::span<const std::uint8_t> bytes) {
  return open_in_memory(bytes, [&] { return DatDatabase::open_memory(bytes); });
}

}  // namespace ostrel_dat::ops
