// Opening an image by one way of reading.
#include "support/opened_archive.hpp"

namespace ostrel_dat::fixture {
namespace {

std::expected<DatDatabase, DatError> open_image(const std::vector<std::uint8_t>& bytes,
                                                std::optional<TempFile>& file, ReadMethod method) {
  if (method == ReadMethod::Memory) return DatDatabase::open_memory(std::span(bytes));
  return DatDatabase::open(file.emplace(bytes).path(), {.read_method = method});
}

}  // namespace

OpenedArchive::OpenedArchive(std::vector<std::uint8_t> image, ReadMethod method)
    : bytes_(std::move(image)), db_(open_image(bytes_, file_, method)) {}

}  // namespace ostrel_dat::fixture
