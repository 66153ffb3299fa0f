// ArchiveWriter: writes a new archive, file by file in ascending id order,
// then the directory, then the header. Its lifecycle is add(), then commit()
// or discard(); the first error is kept, the writer discards what it wrote,
// and every later call returns that error. Memory: the index of the files
// added, plus the one file being added.
//
// Layout (docs/format.md, "Writing an archive"): the header area of 400
// bytes, zeros up to the first multiple of the block size, then every file's
// chain in id order, then the directory nodes. Every block starts at a
// multiple of the block size, every chain is a run of consecutive blocks, and
// the last block of each is padded with zeros. An empty file gets one block.
// The directory is a B-tree built from the sorted ids: every leaf at the same
// depth, every node but the root holding 30 to 61 entries, the root written
// last. An archive without files has no directory (root offset 0).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ostrel_dat/archive_sink.hpp"
#include "ostrel_dat/compress.hpp"
#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/dat_file_entry.hpp"
#include "ostrel_dat/dat_header.hpp"
#include "ostrel_dat/file_sink.hpp"

namespace ostrel_dat {

// How add() stores a file.
struct AddOptions {
  bool compress = false;  // store compress_lrs(data) and set bit 0 of the flags
  CompressionLevel level = CompressionLevel::Fast;
  std::uint32_t flags = 0;  // the entry's other flag bits; bit 0 follows `compress`
  std::uint32_t timestamp = 0;
  std::uint32_t version = 0;
};

class ArchiveWriter {
 public:
  // The smallest block size written: a 4-byte link and 4 bytes of data.
  static constexpr std::uint32_t kMinBlockSize = 8;
  // The largest archive: every offset, and the header's file_size, is 32-bit.
  static constexpr std::uint64_t kMaxArchiveSize = 0xFFFFFFFF;

  // A writer that replaces the file at `path` when committed, through a
  // FileSink (see file_sink.hpp for what a failure or a crash leaves).
  // `header` is the template of the header written (see commit()).
  // Other for a block size below kMinBlockSize, checked before any file is
  // created; PathError from FileSink::create.
  [[nodiscard]] static std::expected<ArchiveWriter, DatError> create(
      const std::filesystem::path& path, const DatHeader& header);
  // A writer whose archive stays in memory: take_bytes() after commit().
  [[nodiscard]] static std::expected<ArchiveWriter, DatError> create_in_memory(
      const DatHeader& header);
  // A writer into `sink`, which it owns from here on (discarded when the
  // block size is refused).
  [[nodiscard]] static std::expected<ArchiveWriter, DatError> create(
      std::unique_ptr<ArchiveSink> sink, const DatHeader& header);

  ArchiveWriter(ArchiveWriter&&) noexcept;
  ArchiveWriter& operator=(ArchiveWriter&&) noexcept;
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;
  // Discards unless committed: the destination is left as it was.
  ~ArchiveWriter();

  // Adds a file from its stored bytes, copied as they are: the entry gets
  // `meta`'s id, bit_flags (bit 0 included, so compressed bytes stay
  // compressed), timestamp and version; its offset and size are the
  // writer's, whatever `meta` says.
  //
  // Errors, each kept as the writer's:
  // - DuplicateId for an id equal to the one added before, Other naming both
  //   ids for one below it: ids are added in strictly ascending order;
  // - Other for stored bytes of 4 GiB or more, and for a file that would
  //   carry the archive, with the directory it needs, past kMaxArchiveSize
  //   (refused before any of its bytes is written);
  // - the sink's errors (PathError with the destination and the system's
  //   error, such as ENOSPC);
  // - the error kept from before, and Other after commit() or discard().
  [[nodiscard]] std::expected<void, DatError> add_stored(const DatFileEntry& meta,
                                                         std::span<const std::uint8_t> stored);

  // Adds a file from its content: stored as it is, or compressed with
  // compress_lrs at options.level. The entry's flags are options.flags with
  // bit 0 set exactly when compressed. Errors those of add_stored, and
  // compress_lrs's.
  [[nodiscard]] std::expected<void, DatError> add(std::uint32_t id,
                                                  std::span<const std::uint8_t> data,
                                                  const AddOptions& options = {});

  // Writes the directory and the header, then commits the sink. The header
  // is the template's, except: file_size is the archive's length,
  // root_offset the root node's (0 without files), and the free list empty
  // (free_head, free_tail, free_count 0). Errors: the one kept, a directory
  // that would carry the archive past kMaxArchiveSize (Other), the sink's;
  // Other when already committed or discarded.
  [[nodiscard]] std::expected<void, DatError> commit();

  // Drops everything written; the destination is left as it was. Does
  // nothing after commit() or a second time.
  void discard() noexcept;

  // The first error, or nothing.
  const std::optional<DatError>& error() const noexcept { return error_; }
  bool committed() const noexcept { return state_ == State::Committed; }

  // The header as written (file_size and root_offset complete once
  // committed).
  const DatHeader& header() const noexcept { return header_; }
  // The entries of the files added so far, by ascending id.
  const std::vector<DatFileEntry>& entries() const noexcept { return entries_; }
  // Bytes the archive has so far, header area included: its length once
  // committed.
  std::uint64_t size() const noexcept { return end_; }

  // The committed archive of a writer made by create_in_memory(), moved
  // out; empty for any other writer, or before commit().
  std::vector<std::uint8_t> take_bytes() noexcept;

  // The length of the archive this writer makes with `block_size` from
  // files of these stored sizes (in any order), header area and directory
  // included: for an engine to refuse an archive past kMaxArchiveSize
  // before creating anything. A stored size of 4 GiB or more, which no
  // archive holds, gives the largest std::uint64_t. Other for a block size
  // below kMinBlockSize.
  [[nodiscard]] static std::expected<std::uint64_t, DatError> archive_size(
      std::uint32_t block_size, std::span<const std::uint64_t> stored_sizes);

 private:
  enum class State : std::uint8_t { Open, Failed, Committed, Discarded };

  ArchiveWriter(std::unique_ptr<ArchiveSink> sink, const DatHeader& header) noexcept;

  // Keeps `error` as the writer's, discards the sink, and returns it.
  std::unexpected<DatError> fail(DatError error);
  // The error for a call in the writer's present state, if any.
  std::optional<DatError> refusal() const;
  [[nodiscard]] std::expected<void, DatError> place(DatFileEntry entry,
                                                    std::span<const std::uint8_t> stored);
  [[nodiscard]] std::expected<void, DatError> write_directory();
  [[nodiscard]] std::expected<void, DatError> write_header_area();

  std::unique_ptr<ArchiveSink> sink_;
  MemorySink* memory_ = nullptr;  // sink_, when the archive stays in memory
  DatHeader header_;
  std::vector<DatFileEntry> entries_;
  std::uint64_t end_ = 0;  // where the next block goes
  std::optional<DatError> error_;
  State state_ = State::Open;
  std::vector<std::uint8_t> staging_;  // blocks gathered into larger writes
};

}  // namespace ostrel_dat
