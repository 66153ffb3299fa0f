// "Is this an archive": the one check every front end opens archives
// through, so that all of them refuse what is not an archive with the same
// clear reason ("not a .dat archive (a directory)") instead of whatever the
// library makes of its bytes. The library's DatDatabase::open stays lenient
// and reads what it can; this check refuses a file that is not a regular
// file, is too short to hold the header, or has a header whose magic or
// root offset rules out reading it. Other header problems are left to
// check and info (see header_check.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/ops/header_check.hpp"

namespace ostrel_dat::ops {

enum class OpenRefusal : std::uint8_t {
  Unreadable,  // the system refused to open, examine or read the file
  NotArchive,  // not a regular file, too short for the header, or a header ruling reading out
  Damaged,     // a .dat archive whose directory cannot be read
};

class ArchiveOpenError {
 public:
  static ArchiveOpenError unreadable(std::error_code system_error);
  static ArchiveOpenError unreadable(DatError error);
  static ArchiveOpenError not_archive(std::string reason);
  static ArchiveOpenError damaged(DatError error, std::vector<HeaderProblem> header);

  OpenRefusal kind() const noexcept { return kind_; }

  // What is wrong, without the file's name: the system's words ("No such
  // file or directory"), "not a .dat archive (a directory)", or "damaged
  // archive, its directory cannot be read: <library error>", followed by
  // the header problems that may explain it ("(header: file_size 9: ...)").
  std::string message() const;
  // Kind and cause, e.g. "NotArchive(\"a directory\")".
  std::string debug_string() const;

  // NotArchive: why, e.g. "a directory".
  const std::string& reason() const noexcept { return reason_; }
  // Unreadable, when the system refused: its error.
  std::error_code system_error() const noexcept { return system_error_; }
  // Damaged, and Unreadable when a read through the library failed: the
  // library's error; else null.
  const DatError* dat_error() const noexcept { return dat_error_ ? &*dat_error_ : nullptr; }
  // Damaged: the header's problems, none of them fatal.
  const std::vector<HeaderProblem>& header_problems() const noexcept { return header_; }

 private:
  explicit ArchiveOpenError(OpenRefusal kind) : kind_(kind) {}

  OpenRefusal kind_;
  std::string reason_;
  std::error_code system_error_;
  std::optional<DatError> dat_error_;
  std::vector<HeaderProblem> header_;
};

std::ostream& operator<<(std::ostream& os, const ArchiveOpenError& error);

// The archive at `path`. A FIFO is opened without blocking, then refused.
// The file is opened once, and the archive reads through that descriptor.
[[nodiscard]] std::expected<DatDatabase, ArchiveOpenError> open_archive(
    const std::filesystem::path& path, OpenOptions options = {});

// The archive in the file open on `fd`, which stays the caller's (see
// DatDatabase::open_fd).
[[nodiscard]] std::expected<DatDatabase, ArchiveOpenError> open_archive_fd(int fd,
                                                                           OpenOptions options = {});

// The archive in memory: owned, or borrowed (the caller keeps the bytes
// alive and unchanged for as long as the archive exists).
[[nodiscard]] std::expected<DatDatabase, ArchiveOpenError> open_archive_bytes(
    std::vector<std::uint8_t>&& bytes);
[[nodiscard]] std::expected<DatDatabase, ArchiveOpenError> open_archive_bytes(
    std::span<const std::uint8_t> bytes);

}  // namespace ostrel_dat::ops
