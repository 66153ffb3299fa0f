// Where extract writes: DIR/<TypeName>/<ID as 8 hex digits>.bin, reached
// only through descriptors. DIR is opened once; each type folder is created
// and opened relative to it without following a link, and each file is
// created relative to its folder's descriptor. No path is resolved twice, so
// a folder swapped for a link while extraction runs cannot carry a write
// outside DIR. A file is written under a temporary name beside its final one
// and renamed into place only when complete, so a failed write (a full disk)
// leaves nothing that later passes for an extracted file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace ostrel_dat::cli {

// Why a write did not happen.
struct WriteError {
  std::string path;  // relative to DIR, e.g. "Texture/0600001F.bin"; empty for DIR itself
  int error = 0;     // errno
  std::string what;  // "cannot create", "cannot write", ...
};

class OutputFolder {
 public:
  // DIR, created (with its parents) if missing, then opened.
  static std::expected<OutputFolder, WriteError> open(const std::filesystem::path& dir);

  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&&) = delete;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();

  // Whether folder/name exists (as anything, a link included). A folder that
  // cannot be opened is an error.
  std::expected<bool, WriteError> exists(std::string_view folder, std::string_view name);

  enum class Replace { Never, Always };
  // Writes folder/name. With Replace::Never an existing entry stays and the
  // result is false; with Always it is replaced (a link by a file, its
  // target untouched).
  std::expected<bool, WriteError> write(std::string_view folder, std::string_view name,
                                        std::span<const std::uint8_t> bytes, Replace replace);

 private:
  explicit OutputFolder(int fd) : fd_(fd) {}
  // The descriptor of DIR/<folder>, created and opened on first use.
  std::expected<int, WriteError> folder_fd(std::string_view folder);

  int fd_;
  std::map<std::string, int, std::less<>> folders_;
};

}  // namespace ostrel_dat::cli
