// DatDatabase: an open archive. Opening reads the header and walks the whole
// directory tree into the file index; afterwards the archive never changes and
// files are fetched with positioned reads, so one archive may serve many
// threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <unordered_map>
#include <vector>

#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/dat_file_entry.hpp"
#include "ostrel_dat/dat_header.hpp"
#include "ostrel_dat/read_only_file.hpp"

namespace ostrel_dat {

struct OpenOptions {
  // How the archive's bytes are read after opening (see ReadOnlyFile).
  // Positioned reads make one system call per block; a memory mapping makes
  // fetching a file about as fast as copying its bytes, at the price of a
  // fault instead of an error should the file shrink while it is open.
  ReadMethod read_method = ReadMethod::PositionedReads;
};

class DatDatabase {
 public:
  // Every directory node is a block chain of this many bytes: 62 child
  // offsets, an entry count and up to 61 entries.
  static constexpr std::uint32_t kNodeSize = 1716;
  static constexpr std::size_t kMaxBranches = 62;
  static constexpr std::size_t kMaxEntries = 61;

  // Opens the archive at `path`: a complete archive or an error, never
  // anything in between. PathError when the file cannot be opened; BinRead
  // when the header is cut short; Io, BinRead or Corruption from the walk.
  [[nodiscard]] static std::expected<DatDatabase, DatError> open(const std::filesystem::path& path,
                                                                 OpenOptions options = {});

  DatDatabase(DatDatabase&&) noexcept = default;
  DatDatabase& operator=(DatDatabase&&) noexcept = default;
  DatDatabase(const DatDatabase&) = delete;
  DatDatabase& operator=(const DatDatabase&) = delete;

  const DatHeader& header() const noexcept { return header_; }
  const std::unordered_map<std::uint32_t, DatFileEntry>& files() const noexcept { return files_; }
  DatKind dat_kind() const noexcept { return header_.dat_kind(); }
  // Length of the archive file.
  std::uint64_t file_size() const noexcept { return file_.size(); }
  ReadMethod read_method() const noexcept { return file_.method(); }

  // Gathers `size` bytes from the block chain that starts at `offset`.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> read_file_data(
      std::uint32_t offset, std::uint32_t size) const;

  // The file's bytes, expanded when its entry marks them compressed.
  // NotFound for an identifier absent from the index.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> get_file(std::uint32_t id) const;

  // The stored bytes of a file as they lie in the archive, never expanded.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> get_stored_file(
      std::uint32_t id) const;

 private:
  DatDatabase(ReadOnlyFile file, DatHeader header) noexcept
      : file_(std::move(file)), header_(header) {}

  // The child offsets a directory node hands to the walk, in slot order.
  struct NodeChildren {
    std::array<std::uint32_t, kMaxBranches> slots{};
    std::uint32_t count = 0;
  };

  [[nodiscard]] std::expected<void, DatError> read_directory();
  [[nodiscard]] std::expected<NodeChildren, DatError> read_node(std::uint32_t offset);

  ReadOnlyFile file_;
  DatHeader header_;
  std::unordered_map<std::uint32_t, DatFileEntry> files_;
};

}  // namespace ostrel_dat
