// A sink that replaces a file all at once: bytes go to a temporary file in
// the destination's folder, which commit() syncs and renames over the
// destination. Until then the destination is untouched, and a process killed
// at any point leaves it as it was.
//
// The steps, each of which may fail and each of which a test can fail or stop
// the process at (FileSinkCalls):
//   create: the folder is opened (once; every later step is relative to it),
//           then an unnamed file in it (O_TMPFILE), so that a killed writer
//           leaves nothing behind. Where the file system or /proc lacks what
//           that needs, a named file ".NAME.PID-N.tmp" instead.
//   write:  positioned writes into the temporary file.
//   commit: fsync of the file; the unnamed file linked into the folder under
//           the temporary name (through /proc/self/fd); that name renamed
//           over the destination; fsync of the folder.
// On any failure before the rename, and on discard(), the temporary file is
// removed and the destination is as it was. What a crash can leave: before the
// link, nothing; between link and rename, the named temporary file beside an
// untouched destination (also for the whole life of a named temporary file);
// after the rename, the complete new file.
//
// The destination's last component is never followed: a symbolic link named
// as the destination is replaced by the new file, its target left alone; a
// directory there is refused when the sink is created. The new file has
// mode 0666 less the umask, whatever the file it replaces had.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "ostrel_dat/archive_sink.hpp"
#include "ostrel_dat/dat_error.hpp"

namespace ostrel_dat {

// The system calls a FileSink makes where it can fail, each with the system
// call's own contract (-1 and errno on failure). The base class makes the
// real calls; tests derive from it to fail, or stop the process at, any one.
// Closing and removing files are not here: they only ever clean up.
class FileSinkCalls {
 public:
  virtual ~FileSinkCalls() = default;

  virtual int open_at(int dir, const char* name, int flags, mode_t mode);
  virtual ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
  // Of the temporary file, then of the folder.
  virtual int fsync(int fd);
  virtual int link_at(int from_dir, const char* from, int to_dir, const char* to, int flags);
  virtual int rename_at(int from_dir, const char* from, int to_dir, const char* to);

  // The real calls.
  static FileSinkCalls& system();
};

class FileSink final : public ArchiveSink {
 public:
  // Opens the folder of `path` and a temporary file in it. PathError, with
  // `path` and the system's error, when the folder cannot be opened or the
  // file cannot be created; also when `path` names no file (it ends in a
  // separator, ".", "..") or names a directory. `calls` (the system's when
  // null) must outlive the sink.
  [[nodiscard]] static std::expected<std::unique_ptr<FileSink>, DatError> create(
      const std::filesystem::path& path, FileSinkCalls* calls = nullptr);

  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  // Discards unless committed.
  ~FileSink() override;

  // PathError with the destination's path and the system's error (ENOSPC
  // for a full disk, also when a write makes no progress).
  [[nodiscard]] std::expected<void, DatError> write_at(
      std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  // The commit steps above. A failure before the rename removes the
  // temporary file and leaves the destination as it was. A failed fsync of
  // the folder is reported too, but by then the rename has happened: the
  // destination holds the new file, complete, and only its surviving a crash
  // is in doubt.
  [[nodiscard]] std::expected<void, DatError> commit() override;
  void discard() noexcept override;

  // Whether the temporary file was created with a name (the fallback).
  bool named_temporary() const noexcept { return named_; }

 private:
  FileSink(std::filesystem::path path, std::string name, int dir, FileSinkCalls& calls) noexcept
      : path_(std::move(path)), name_(std::move(name)), dir_(dir), calls_(&calls) {}

  // Creates the temporary file: unnamed where possible, else named.
  [[nodiscard]] std::expected<void, DatError> open_temporary();
  // Links the unnamed temporary file into the folder under a fresh name.
  [[nodiscard]] std::expected<void, DatError> name_temporary();
  // A fresh temporary name for the destination.
  std::string temporary_name();
  DatError error(int errno_value) const;
  void close_all() noexcept;

  std::filesystem::path path_;  // as the caller gave it, for errors
  std::string name_;            // its last component
  std::string temporary_;       // the temporary file's name in the folder, once it has one
  int dir_ = -1;
  int fd_ = -1;
  FileSinkCalls* calls_;
  bool named_ = false;
  bool done_ = false;  // committed or discarded
};

}  // namespace ostrel_dat
