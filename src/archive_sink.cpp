// The sink that keeps an archive in memory.
#include "ostrel_dat/archive_sink.hpp"

#include <algorithm>
#include <string>

namespace ostrel_dat {

std::expected<void, DatError> MemorySink::write_at(std::uint64_t offset,
                                                   std::span<const std::uint8_t> bytes) {
  // The first test keeps the subtraction from wrapping. Together the two tests keep offset plus
  // size within max_size.
  if (offset > bytes_.max_size() || bytes.size() > bytes_.max_size() - offset)
    return std::unexpected(DatError::other("memory sink: cannot hold " +
                                           std::to_string(offset + bytes.size()) + " bytes"));
  const auto end = static_cast<std::size_t>(offset + bytes.size());
  // Growing zero-fills any gap. For example, writing 4 bytes at offset 10 into 8 bytes resizes to
  // 14, leaving bytes 8 and 9 zero.
  if (end > bytes_.size()) bytes_.resize(end);
  std::ranges::copy(bytes, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  return {};
}

void MemorySink::discard() noexcept {
  bytes_.clear();
  bytes_.shrink_to_fit();
}

}  // namespace ostrel_dat
