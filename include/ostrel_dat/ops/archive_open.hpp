// "Is this an archive": the one way every front end opens archives, so that
// all of them explain a refusal with the same clear reason ("not a .dat
// archive (a directory)"). They open exactly what the library's
// DatDatabase::open opens, an archive of Unknown kind included; when the
// library fails, the error keeps its kind and position, and the reason says
// what the file looks like: not a regular file (which the library is never
// given), too short to hold the header, or a header whose magic or root
// offset shows it is no archive. Header problems that do not stop the
// reading are left to check and info (see header_check.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/ops/header_check.hpp"

namespace ostrel_dat::ops {

enum class OpenRefusal : std::uint8_t {
  Unreadable,  // the system refused to open, examine or read the file
  NotArchive,  // not a regular file, or the library failed on a file that is no archive
  Damaged,     // a .dat archive whose directory cannot be read
};

class ArchiveOpenError {
 public:
  static ArchiveOpenError unreadable(DatError error);
  static ArchiveOpenError not_archive(std::string reason, DatError error);
  static ArchiveOpenError damaged(DatError error, std::vector<HeaderProblem> header);

  OpenRefusal kind() const noexcept { return kind_; }

  // The library's error, whose kind and position front ends hand on: the
  // one DatDatabase::open gives for the same file, or, for a file that is
  // not a regular file, a PathError with the system's word for it
  // (EISDIR for a directory, EOPNOTSUPP for the others).
  const DatError& error() const noexcept { return error_; }

  // What is wrong, without the file's name: the system's words ("No such
  // file or directory"); "not a .dat archive (reason)", followed by the
  // library's error when the library read the file ("not a .dat archive
  // (9 bytes, shorter than the 400-byte header): Binary read error: ...");
  // or "damaged archive, its directory cannot be read: <library error>",
  // followed by the header problems that may explain it ("(header:
  // file_size 9: ...)").
  std::string message() const;
  // Kind, reason and the library's debug form, e.g.
  // "NotArchive(\"a directory\", PathError { ... })".
  std::string debug_string() const;

  // NotArchive: why, e.g. "a directory".
  const std::string& reason() const noexcept { return reason_; }
  // Damaged: the header's problems, none of them a sign of a file that is
  // no archive.
  const std::vector<HeaderProblem>& header_problems() const noexcept { return header_; }

 private:
  ArchiveOpenError(OpenRefusal kind, DatError error) : kind_(kind), error_(std::move(error)) {}

  OpenRefusal kind_;
  DatError error_;
  std::string reason_;
  std::vector<HeaderProblem> header_;
};

std::ostream& operator<<(std::ostream& os, const ArchiveOpenError& error);

// The archive at `path`. A FIFO is opened without blocking, then refused.
// The file is opened once, and the archive reads through that descriptor;
// a PathError names `path`.
[[nodiscard]] std::expected<DatDatabase, ArchiveOpenError> open_archive(
    const std::filesystem::path& path, OpenOptions options = {});

// The archive in the file open on `fd`, which stays the caller's (see
// DatDatabase::open_fd); a PathError names it "/dev/fd/N".
[[nodiscard]] std::expected<DatDatabase, ArchiveOpenError> open_archive_fd(
    int fd, OpenOptions options = {});

// The archive in memory: owned, or borrowed (the caller keeps the bytes
// alive and unchanged for as long as the archive exists).
[[nodiscard]] std::expected<DatDatabase, ArchiveOpenError> open_archive_bytes(
    std::vector<std::uint8_t>&& bytes);
[[nodiscard]] std::expected<DatDatabase, ArchiveOpenError> open_archive_bytes(
    std::span<const std::uint8_t> bytes);

}  // namespace ostrel_dat::ops
