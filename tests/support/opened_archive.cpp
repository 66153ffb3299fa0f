// Opening an image by one way of reading.
#include "support/opened_archive.hpp"

namespace ostrel_dat::fixture {
namespace {

std::expected<DatDatabase, DatError> open_image(const std::vector<std::uint8_t>& bytes,
                                                std::optional<TempFile>& file,
                                                OpenOptions options) {
  // Memory reads in place over bytes_, so no temporary file is made; the other methods write
  // bytes_ to a file held in `file` and open its path.
  if (options.read_method == ReadMethod::Memory) return DatDatabase::open_memory(std::span(bytes));
  return DatDatabase::open(file.emplace(bytes).path(), options);
}

}  // namespace

OpenedArchive::OpenedArchive(std::vector<std::uint8_t> image, ReadMethod method)
    : OpenedArchive(std::move(image), OpenOptions{.read_method = method}) {}

// Member order matters: bytes_ and file_ are initialised before db_, which reads from them.
OpenedArchive::OpenedArchive(std::vector<std::uint8_t> image, OpenOptions options)
    : bytes_(std::move(image)), db_(open_image(bytes_, file_, options)) {}

}  // namespace ostrel_dat::fixture
