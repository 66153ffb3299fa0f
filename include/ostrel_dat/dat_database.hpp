// DatDatabase: an open archive. Opening reads the header and walks the whole
// directory tree into the file index; afterwards the archive never changes, so
// one archive may serve many threads at once.
//
// An archive is opened from a file (by path or by an open descriptor) or from
// bytes in memory; either way it reads through one ByteSource, with the same
// results and the same errors.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <unordered_map>
#include <vector>

#include "ostrel_dat/byte_source.hpp"
#include "ostrel_dat/chain_walk.hpp"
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
  // For a caller that goes on to read most of the archive's files in the
  // order they lie (check, hash or compare them all): fetches then read
  // ahead, each thread keeping its last read for the next file (see
  // ByteSource::read_ahead). Opening itself reads as it would without.
  bool read_ahead = false;
};

class DatDatabase {
 public:
  // Opens the archive at `path`: a complete archive or an error, never
  // anything in between. PathError when the file cannot be opened (or mapped,
  // or read whole); BinRead when the header is cut short or cannot be read;
  // Io, BinRead or Corruption from the directory walk.
  [[nodiscard]] static std::expected<DatDatabase, DatError> open(const std::filesystem::path& path,
                                                                 OpenOptions options = {});

  // Opens the archive in the file open on `fd`, which stays the caller's:
  // the archive reads through a duplicate (close-on-exec), so the caller may
  // close its own at once. Reads start at offset 0 whatever the descriptor's
  // position. The results and errors are open()'s for the file's path, a
  // PathError naming the descriptor as "/dev/fd/N" (also for a descriptor
  // that is not open).
  [[nodiscard]] static std::expected<DatDatabase, DatError> open_fd(int fd,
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
  // Every byte of the archive when they lie in memory (a mapping or a
  // buffer), so that a reader can use a chain's blocks where they lie;
  // empty for positioned reads.
  std::span<const std::uint8_t> memory() const noexcept { return source_.memory(); }

  // Gathers `size` bytes from the block chain that starts at `offset`.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> read_file_data(
      std::uint32_t offset, std::uint32_t size) const;

  // The file's bytes, expanded when its entry marks them compressed.
  // NotFound for an identifier absent from the index.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> get_file(std::uint32_t id) const;

  // The stored bytes of a file as they lie in the archive, never expanded.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> get_stored_file(
      std::uint32_t id) const;

  // The same for an entry in hand (from files(), or one several identifiers
  // share): its chain is read as it says, without a lookup, so there is no
  // NotFound.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> get_file(
      const DatFileEntry& entry) const;
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> get_stored_file(
      const DatFileEntry& entry) const;

  // The size of the file's bytes once expanded, as it declares them, read
  // with one small read of the payload's first 4 bytes: for a compressed
  // file of at least 4 stored bytes, the size its payload declares; for any
  // other file, its stored size (a compressed payload of fewer than 4 bytes
  // is its own expansion). Expanding never gives more bytes than declared,
  // and gives fewer only from a damaged payload (see expansion_bound).
  // Errors: those of reading the payload's first bytes.
  [[nodiscard]] std::expected<std::uint32_t, DatError> declared_size(
      const DatFileEntry& entry) const;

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
  [[nodiscard]] std::expected<void, DatError> get_file_into(const DatFileEntry& entry,
                                                            std::vector<std::uint8_t>& out) const;

  // Walks the chain of the `size` bytes stored from `offset` (or of an
  // entry's stored bytes), block by block; see ChainWalk. The walk reads
  // nothing until its first step.
  [[nodiscard]] ChainWalk walk_chain(std::uint32_t offset, std::uint32_t size) const;
  [[nodiscard]] ChainWalk walk_chain(const DatFileEntry& entry) const;

  // Every block of the entry's chain, in chain order: one ChainBlock (16
  // bytes) per block, so that a reader can keep them and then read any part
  // of the stored bytes with read_chain_range. Errors those of the walk.
  [[nodiscard]] std::expected<std::vector<ChainBlock>, DatError> chain_blocks(
      const DatFileEntry& entry) const;

  // Reads the stored item's bytes from item position `pos` into `out`,
  // given `blocks`, the item's blocks as a walk gave them (all of them, or a
  // run of consecutive ones that holds `pos`). Returns the number of bytes
  // read: all of `out`, or fewer where the blocks end (0 from `pos` on at
  // the end). Reads only the blocks that hold the range, with one positioned
  // read per run of adjacent blocks (of at most 256 KiB). Io where the
  // archive ends before a block's payload; Other for blocks that are not a
  // walk's. Like fetching, safe from many threads at once.
  [[nodiscard]] std::expected<std::size_t, DatError> read_chain_range(
      std::span<const ChainBlock> blocks, std::uint64_t pos, std::span<std::uint8_t> out) const;

 private:
  DatDatabase(ByteSource source, DatHeader header,
              std::unordered_map<std::uint32_t, DatFileEntry> files) noexcept
      : source_(std::move(source)), header_(header), files_(std::move(files)) {}

  // The header, then the directory walk.
  static std::expected<DatDatabase, DatError> open_source(ByteSource source,
                                                          const OpenOptions& options);

  ByteSource source_;
  DatHeader header_;
  std::unordered_map<std::uint32_t, DatFileEntry> files_;
};

}  // namespace ostrel_dat
