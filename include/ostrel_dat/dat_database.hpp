// DatDatabase: an open archive. Opening reads the header and walks the whole
// directory tree into the file index; afterwards the archive never changes, so
// one archive may serve many threads at once.
//
// An archive is opened from a file or from bytes in memory; either way it
// reads through one ByteSource, with the same results and the same errors.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <unordered_map>
#include <vector>

#include "ostrel_dat/byte_source.hpp"
#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/dat_file_entry.hpp"
#include "ostrel_dat/dat_header.hpp"

namespace ostrel_dat {

struct OpenOptions {
  // How open() reaches the file's bytes (see ByteSource). Positioned reads
  // make one system call per run of adjacent blocks and fail a read, not the
  // process, should the file shrink while it is open. A memory mapping makes
  // fetching a copy from memory. ReadMethod::Memory reads the whole file when
  // it is opened. open_memory() ignores this field.
  ReadMethod read_method = ReadMethod::PositionedReads;
};

class DatDatabase {
 public:
  // Opens the archive at `path`: a complete archive or an error, never
  // anything in between. PathError when the file cannot be opened (or mapped,
  // or read whole); BinRead when the header is cut short or cannot be read;
  // Io, BinRead or Corruption from the directory walk.
  [[nodiscard]] static std::expected<DatDatabase, DatError> open(const std::filesystem::path& path,
                                                                 OpenOptions options = {});

  // Opens an archive held in memory, read in place: the caller keeps `bytes`
  // alive and unchanged for as long as the archive exists. No file is
  // involved, so there is no PathError; every other result and error is
  // open()'s for a file with these bytes. `options` is accepted for symmetry.
  [[nodiscard]] static std::expected<DatDatabase, DatError> open_memory(
      std::span<const std::uint8_t> bytes, OpenOptions options = {});
  // The same, with the archive owning the bytes.
  [[nodiscard]] static std::expected<DatDatabase, DatError> open_memory(
      std::vector<std::uint8_t>&& bytes, OpenOptions options = {});

  DatDatabase(DatDatabase&&) noexcept = default;
  DatDatabase& operator=(DatDatabase&&) noexcept = default;
  DatDatabase(const DatDatabase&) = delete;
  DatDatabase& operator=(const DatDatabase&) = delete;

  const DatHeader& header() const noexcept { return header_; }
  const std::unordered_map<std::uint32_t, DatFileEntry>& files() const noexcept { return files_; }
  DatKind dat_kind() const noexcept { return header_.dat_kind(); }
  // Length of the archive: of the file when it was opened, or of the bytes.
  std::uint64_t file_size() const noexcept { return source_.size(); }
  ReadMethod read_method() const noexcept { return source_.method(); }

  // Gathers `size` bytes from the block chain that starts at `offset`.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> read_file_data(
      std::uint32_t offset, std::uint32_t size) const;

  // The file's bytes, expanded when its entry marks them compressed.
  // NotFound for an identifier absent from the index.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> get_file(std::uint32_t id) const;

  // The stored bytes of a file as they lie in the archive, never expanded.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> get_stored_file(
      std::uint32_t id) const;

  // read_file_data and get_file into `out`, whose capacity is reused: a loop
  // that fetches file after file into one buffer allocates only while the
  // buffer grows. `out` holds exactly the bytes, or is empty on failure.
  //
  // Fetching keeps two buffers per thread for the thread's life, so that it
  // allocates nothing else: one for runs of blocks read from a file with
  // positioned reads, and one for the stored bytes of compressed files (as
  // large as the largest the thread has fetched).
  [[nodiscard]] std::expected<void, DatError> read_file_data_into(
      std::uint32_t offset, std::uint32_t size, std::vector<std::uint8_t>& out) const;
  [[nodiscard]] std::expected<void, DatError> get_file_into(std::uint32_t id,
                                                            std::vector<std::uint8_t>& out) const;

 private:
  DatDatabase(ByteSource source, DatHeader header,
              std::unordered_map<std::uint32_t, DatFileEntry> files) noexcept
      : source_(std::move(source)), header_(header), files_(std::move(files)) {}

  // The header, then the directory walk.
  static std::expected<DatDatabase, DatError> open_source(ByteSource source);

  ByteSource source_;
  DatHeader header_;
  std::unordered_map<std::uint32_t, DatFileEntry> files_;
};

}  // namespace ostrel_dat
