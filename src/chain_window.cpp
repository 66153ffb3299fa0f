// The window's copies, and the scratch buffer each thread keeps for positioned
// reads.
#include "chain_window.hpp"

#include <memory>

namespace ostrel_dat::detail {

std::span<std::uint8_t> thread_scratch(std::size_t need) {
  thread_local std::unique_ptr<std::uint8_t[]> buffer;
  thread_local std::size_t size = 0;
  if (size < need) {
    buffer = std::make_unique_for_overwrite<std::uint8_t[]>(need);
    size = need;
  }
  return {buffer.get(), size};
}

std::expected<void, std::error_code> Window::append(std::uint64_t pos, std::uint64_t n,
                                                    std::vector<std::uint8_t>& out) {
  while (n > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, kRunBytes));
    auto bytes = get(pos, piece, piece);
    if (!bytes) return std::unexpected(bytes.error());
    append_bytes(out, *bytes, piece);
    pos += piece;
    n -= piece;
  }
  return {};
}

std::expected<void, std::error_code> Window::copy(std::uint64_t pos, std::uint64_t n,
                                                  std::uint8_t* to) {
  while (n > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, kRunBytes));
    auto bytes = get(pos, piece, piece);
    if (!bytes) return std::unexpected(bytes.error());
    std::copy_n(*bytes, piece, to);
    to += piece;
    pos += piece;
    n -= piece;
  }
  return {};
}

}  // namespace ostrel_dat::detail
