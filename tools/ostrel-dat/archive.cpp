// Opening the archives named on the command line.
#include "archive.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "exit_status.hpp"
#include "file_id.hpp"
#include "ostrel_dat/ops/archive_open.hpp"
#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

// Prints "ostrel-dat: NAME: message", then maps the refusal: OpenRefusal::Damaged becomes Damaged,
// and every other kind becomes Trouble.
OpenFailure report(const std::filesystem::path& path, const ops::ArchiveOpenError& error) {
  std::cerr << "ostrel-dat: " << archive_name(path) << ": " << error.message() << '\n';
  return error.kind() == ops::OpenRefusal::Damaged ? OpenFailure::Damaged : OpenFailure::Trouble;
}

// All of standard input, read into memory: a pipe can be read only once and
// from the start, and the archive is read out of order.
std::expected<DatDatabase, OpenFailure> open_standard_input() {
  const std::filesystem::path path = kStandardInput;
  // isatty returns 1 only for a terminal. Refusing here keeps the command from waiting for
  // keyboard input.
  if (::isatty(STDIN_FILENO) == 1) {
    std::cerr << "ostrel-dat: standard input is a terminal; pipe or redirect an archive into it\n";
    return std::unexpected(OpenFailure::Trouble);
  }
  std::vector<std::uint8_t> bytes;
  constexpr std::size_t kChunk = 1 << 20;
  for (;;) {
    const std::size_t filled = bytes.size();
    // Grows the buffer by 1 MiB before each read and trims it back to what the read filled, so
    // bytes.size() equals the bytes read when the loop ends. A read interrupted by a signal
    // (EINTR) is retried, and n == 0 marks end of input.
    bytes.resize(filled + kChunk);
    const ssize_t n = ::read(STDIN_FILENO, bytes.data() + filled, kChunk);
    if (n < 0 && errno == EINTR) {
      bytes.resize(filled);
      continue;
    }
    if (n < 0) {
      std::cerr << "ostrel-dat: " << archive_name(path) << ": " << std::strerror(errno) << '\n';
      return std::unexpected(OpenFailure::Trouble);
    }
    bytes.resize(filled + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  auto db = ops::open_archive_bytes(std::move(bytes));
  if (!db) return std::unexpected(report(path, db.error()));
  return std::move(*db);
}

}  // namespace

int exit_status(OpenFailure failure) {
  return failure == OpenFailure::Damaged ? kExitProblems : kExitUsage;
}

std::string archive_name(const std::filesystem::path& path) {
  // Compares the whole path with "-", so "./-" is opened as a file named "-".
  return path == kStandardInput ? "standard input" : ops::brief(path.string());
}

std::expected<DatDatabase, OpenFailure> open_archive(const std::filesystem::path& path,
                                                     OpenOptions options) {
  // Standard input takes its own route, and `options` is not used for it.
  if (path == kStandardInput) return open_standard_input();
  auto db = ops::open_archive(path, options);
  if (!db) return std::unexpected(report(path, db.error()));
  return std::move(*db);
}

bool all_present(const DatDatabase& db, const std::vector<std::uint32_t>& ids,
                 const std::filesystem::path& path) {
  // Stops at the first absent identifier, so only one is reported; an empty list returns true.
  for (std::uint32_t id : ids) {
    if (!db.files().contains(id)) {
      std::cerr << "ostrel-dat: no file " << hex_id(id) << " in " << archive_name(path)
                << '\n';
      return false;
    }
  }
  return true;
}

}  // namespace ostrel_dat::cli
