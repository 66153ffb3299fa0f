#include "archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <span>

#include "exit_status.hpp"
#include "file_id.hpp"
#include "header_check.hpp"
#include "text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

std::uint64_t db_size(const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_size);
}

std::string_view kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "not a regular file but a FIFO";
  if (S_ISCHR(mode)) return "not a regular file but a character device";
  if (S_ISBLK(mode)) return "not a regular file but a block device";
  if (S_ISSOCK(mode)) return "not a regular file but a socket";
  return "not a regular file";
}

OpenFailure refuse(const std::filesystem::path& path, std::string_view reason) {
  std::cerr << "ostrel-dat: " << archive_name(path) << ": not a .dat archive (" << reason << ")\n";
  return OpenFailure::Trouble;
}

OpenFailure report_errno(const std::filesystem::path& path, int error) {
  std::cerr << "ostrel-dat: " << archive_name(path) << ": " << std::strerror(error) << '\n';
  return OpenFailure::Trouble;
}

constexpr std::uint64_t kHeaderEnd = DatHeader::kFileOffset + DatHeader::kSize;

OpenFailure too_short(const std::filesystem::path& path, std::uint64_t size) {
  return refuse(path, std::to_string(size) + " bytes, too short to hold the header that ends at "
                                             "byte " +
                          std::to_string(kHeaderEnd));
}

// The header in `raw` (its 80 bytes) of an archive of `size` bytes, when it
// can serve; otherwise the reason it cannot, printed.
std::expected<DatHeader, OpenFailure> usable_header(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> raw,
                                                    std::uint64_t size) {
  ByteCursor cursor(raw);
  auto header = DatHeader::read(cursor);
  if (!header) return std::unexpected(refuse(path, header.error().message()));
  for (const HeaderProblem& problem : header_problems(*header, size)) {
    if (problem.fatal) return std::unexpected(refuse(path, describe(problem)));
  }
  return *header;
}

// The library's reason for not opening an archive whose header passed.
OpenFailure report_open_error(const std::filesystem::path& path, const DatError& error,
                              const DatHeader& header, std::uint64_t size) {
  if (error.kind() == DatErrorKind::PathError) return report_errno(path, error.io_error().value());
  if (error.kind() == DatErrorKind::Io && error.io_error() != make_error_code(IoErrc::UnexpectedEof)) {
    std::cerr << "ostrel-dat: " << archive_name(path) << ": " << error.message() << '\n';
    return OpenFailure::Trouble;
  }
  std::cerr << "ostrel-dat: " << archive_name(path)
            << ": damaged archive, its directory cannot be read: " << error.message();
  // A header problem that did not stop the reading may explain the failure.
  const char* separator = " (header: ";
  for (const HeaderProblem& problem : header_problems(header, size)) {
    std::cerr << separator << describe(problem);
    separator = "; ";
  }
  std::cerr << (*separator == ';' ? ")\n" : "\n");
  return OpenFailure::Damaged;
}

std::expected<DatDatabase, OpenFailure> open_file(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(report_errno(path, errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(report_errno(path, errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(refuse(path, kind_of(st.st_mode)));
  const std::uint64_t size = db_size(st);
  if (size < kHeaderEnd) return std::unexpected(too_short(path, size));
  std::array<std::uint8_t, DatHeader::kSize> raw{};
  const ssize_t got = ::pread(fd.get(), raw.data(), raw.size(), DatHeader::kFileOffset);
  if (got < 0) return std::unexpected(report_errno(path, errno));
  if (static_cast<std::size_t>(got) != raw.size()) {
    return std::unexpected(refuse(path, "the file shrank while it was read"));
  }
  auto header = usable_header(path, raw, size);
  if (!header) return std::unexpected(header.error());

  // The library opens by path. Through the descriptor's own name it opens
  // the file just checked, even if the path has since been pointed elsewhere;
  // without /proc the path itself is all there is.
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fd.get());
  const bool have_proc = ::access(by_descriptor.c_str(), R_OK) == 0;
  auto db = DatDatabase::open(have_proc ? std::filesystem::path(by_descriptor) : path);
  if (db) return std::move(*db);
  return std::unexpected(report_open_error(path, db.error(), *header, size));
}

// All of standard input, read into memory: a pipe can be read only once and
// from the start, and the archive is read out of order.
std::expected<DatDatabase, OpenFailure> open_standard_input() {
  const std::filesystem::path path = kStandardInput;
  if (::isatty(STDIN_FILENO) == 1) {
    std::cerr << "ostrel-dat: standard input is a terminal; pipe or redirect an archive into it\n";
    return std::unexpected(OpenFailure::Trouble);
  }
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kChunk = 1 << 20;
  for (;;) {
    const std::size_t filled = bytes.size();
    bytes.resize(filled + kChunk);
    const ssize_t n = ::read(STDIN_FILENO, bytes.data() + filled, kChunk);
    if (n < 0 && errno == EINTR) {
      bytes.resize(filled);
      continue;
    }
    if (n < 0) return std::unexpected(report_errno(path, errno));
    bytes.resize(filled + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  const std::uint64_t size = bytes.size();
  if (size < kHeaderEnd) return std::unexpected(too_short(path, size));
  auto header = usable_header(
      path, std::span(bytes).subspan(DatHeader::kFileOffset, DatHeader::kSize), size);
  if (!header) return std::unexpected(header.error());
  auto db = DatDatabase::open_memory(std::move(bytes));
  if (db) return std::move(*db);
  return std::unexpected(report_open_error(path, db.error(), *header, size));
}

}  // namespace

int exit_status(OpenFailure failure) {
  return failure == OpenFailure::Damaged ? kExitProblems : kExitUsage;
}

std::string archive_name(const std::filesystem::path& path) {
  return path == kStandardInput ? "standard input" : brief(path.string());
}

std::expected<DatDatabase, OpenFailure> open_archive(const std::filesystem::path& path) {
  return path == kStandardInput ? open_standard_input() : open_file(path);
}

std::vector<std::uint32_t> sorted_ids(const DatDatabase& db) {
  std::vector<std::uint32_t> ids;
  ids.reserve(db.files().size());
  for (const auto& [id, entry] : db.files())
    ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

DatFileType file_type_of(const DatDatabase& db, std::uint32_t id) {
  return from_id_in_dat(id, db.dat_kind());
}

std::string_view type_name(DatFileType type) {
  std::string_view name = to_string(type);
  return name.empty() ? "Unknown" : name;
}

std::vector<std::uint32_t> ids_of_types(const DatDatabase& db,
                                        const std::vector<DatFileType>& types) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t id : sorted_ids(db)) {
    if (std::find(types.begin(), types.end(), file_type_of(db, id)) != types.end()) {
      out.push_back(id);
    }
  }
  return out;
}

bool all_present(const DatDatabase& db, const std::vector<std::uint32_t>& ids,
                 const std::filesystem::path& path) {
  for (std::uint32_t id : ids) {
    if (!db.files().contains(id)) {
      std::cerr << "ostrel-dat: no file " << format_file_id(id) << " in " << archive_name(path)
                << '\n';
      return false;
    }
  }
  return true;
}

}  // namespace ostrel_dat::cli
