// Opening an archive through the check of its file and header.
#include "ostrel_dat/ops/archive_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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

std::error_code last_error() {
  return {errno, std::generic_category()};
}

std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "not a regular file but a FIFO";
  if (S_ISCHR(mode)) return "not a regular file but a character device";
  if (S_ISBLK(mode)) return "not a regular file but a block device";
  if (S_ISSOCK(mode)) return "not a regular file but a socket";
  return "not a regular file";
}

ArchiveOpenError too_short(std::uint64_t size) {
  return ArchiveOpenError::not_archive(std::to_string(size) +
                                       " bytes, too short to hold the header that ends at byte " +
                                       std::to_string(kHeaderEnd));
}

// The header in `raw` (its 80 bytes) of a file of `size` bytes, when it can
// serve.
std::expected<DatHeader, ArchiveOpenError> usable_header(std::span<const std::uint8_t> raw,
                                                         std::uint64_t size) {
  ByteCursor cursor(raw);
  auto header = DatHeader::read(cursor);
  if (!header) return std::unexpected(ArchiveOpenError::not_archive(header.error().message()));
  for (const HeaderProblem& problem : header_problems(*header, size)) {
    if (problem.fatal) return std::unexpected(ArchiveOpenError::not_archive(describe(problem)));
  }
  return *header;
}

// Why the library did not open an archive whose header passed.
ArchiveOpenError open_failure(DatError error, const DatHeader& header, std::uint64_t size) {
  if (error.kind() == DatErrorKind::PathError) return ArchiveOpenError::unreadable(error.io_error());
  if (error.kind() == DatErrorKind::Io && error.io_error() != make_error_code(IoErrc::UnexpectedEof)) {
    return ArchiveOpenError::unreadable(std::move(error));
  }
  return ArchiveOpenError::damaged(std::move(error), header_problems(header, size));
}

template <class Open>
std::expected<DatDatabase, ArchiveOpenError> open_checked(std::span<const std::uint8_t> bytes,
                                                          Open open) {
  const std::uint64_t size = bytes.size();
  if (size < kHeaderEnd) return std::unexpected(too_short(size));
  auto header = usable_header(bytes.subspan(DatHeader::kFileOffset, DatHeader::kSize), size);
  if (!header) return std::unexpected(std::move(header.error()));
  auto db = open();
  if (db) return std::move(*db);
  return std::unexpected(open_failure(std::move(db.error()), *header, size));
}

}  // namespace

ArchiveOpenError ArchiveOpenError::unreadable(std::error_code system_error) {
  ArchiveOpenError out(OpenRefusal::Unreadable);
  out.system_error_ = system_error;
  return out;
}

ArchiveOpenError ArchiveOpenError::unreadable(DatError error) {
  ArchiveOpenError out(OpenRefusal::Unreadable);
  out.dat_error_ = std::move(error);
  return out;
}

ArchiveOpenError ArchiveOpenError::not_archive(std::string reason) {
  ArchiveOpenError out(OpenRefusal::NotArchive);
  out.reason_ = std::move(reason);
  return out;
}

ArchiveOpenError ArchiveOpenError::damaged(DatError error, std::vector<HeaderProblem> header) {
  ArchiveOpenError out(OpenRefusal::Damaged);
  out.dat_error_ = std::move(error);
  out.header_ = std::move(header);
  return out;
}

std::string ArchiveOpenError::message() const {
  switch (kind_) {
    case OpenRefusal::Unreadable:
      return dat_error_ ? dat_error_->message() : system_error_.message();
    case OpenRefusal::NotArchive:
      return "not a .dat archive (" + reason_ + ")";
    case OpenRefusal::Damaged:
      break;
  }
  std::string out = "damaged archive, its directory cannot be read: " + dat_error_->message();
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
      return "Unreadable(" +
             (dat_error_ ? dat_error_->debug_string() : io_error_debug(system_error_)) + ")";
    case OpenRefusal::NotArchive:
      return "NotArchive(" + debug_quote(reason_) + ")";
    case OpenRefusal::Damaged:
      break;
  }
  return "Damaged(" + dat_error_->debug_string() + ", " + std::to_string(header_.size()) +
         " header problems)";
}

std::ostream& operator<<(std::ostream& os, const ArchiveOpenError& error) {
  return os << error.message();
}

std::expected<DatDatabase, ArchiveOpenError> open_archive_fd(int fd, OpenOptions options) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(ArchiveOpenError::unreadable(last_error()));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(ArchiveOpenError::not_archive(std::string(kind_of(st.st_mode))));
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size < kHeaderEnd) return std::unexpected(too_short(size));
  std::array<std::uint8_t, DatHeader::kSize> raw{};
  ssize_t got = -1;
  do {
    got = ::pread(fd, raw.data(), raw.size(), DatHeader::kFileOffset);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(ArchiveOpenError::unreadable(last_error()));
  if (static_cast<std::size_t>(got) != raw.size()) {
    return std::unexpected(ArchiveOpenError::not_archive("the file shrank while it was read"));
  }
  auto header = usable_header(raw, size);
  if (!header) return std::unexpected(std::move(header.error()));
  auto db = DatDatabase::open_fd(fd, options);
  if (db) return std::move(*db);
  return std::unexpected(open_failure(std::move(db.error()), *header, size));
}

std::expected<DatDatabase, ArchiveOpenError> open_archive(const std::filesystem::path& path,
                                                          OpenOptions options) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(ArchiveOpenError::unreadable(last_error()));
  return open_archive_fd(fd.get(), options);
}

std::expected<DatDatabase, ArchiveOpenError> open_archive_bytes(std::vector<std::uint8_t>&& bytes) {
  const std::span<const std::uint8_t> view(bytes);
  return open_checked(view, [&] { return DatDatabase::open_memory(std::move(bytes)); });
}

std::expected<DatDatabase, ArchiveOpenError> open_archive_bytes(
    std::span<const std::uint8_t> bytes) {
  return open_checked(bytes, [&] { return DatDatabase::open_memory(bytes); });
}

}  // namespace ostrel_dat::ops
