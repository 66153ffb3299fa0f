// Gathering a stored item from its block chain, through any byte source.
#include "block_chain.hpp"

#include <memory>

#include "chain_steps.hpp"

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

std::expected<std::span<const std::uint8_t>, DatError> gather_chain(
    const ByteSource& source, std::uint32_t block_size, std::uint32_t offset, std::uint32_t size,
    std::vector<std::uint8_t>& out) {
  out.clear();
  if (size == 0) return std::span<const std::uint8_t>{};
  if (auto fits = check_item_size(source, offset, size); !fits) {
    return std::unexpected(std::move(fits.error()));
  }
  // An item in memory whose first block completes it, or whose first link is
  // 0, is one run there: no copy.
  const std::uint64_t payload = block_size > kLink ? block_size - kLink : 0;
  if (const auto memory = source.memory(); std::uint64_t{offset} + kLink + size <= memory.size()) {
    if (size <= payload || ByteCursor::load_u32_le(memory.data() + offset) == 0) {
      return memory.subspan(std::uint64_t{offset} + kLink, size);
    }
  }

  out.reserve(size);
  Window window(source);
  ChainSteps steps(window, source, block_size, offset, size, /*read_payloads=*/true);
  ChainStep block;
  for (;;) {
    auto more = steps.next(block);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    if (block.payload != nullptr) {
      append_bytes(out, block.payload, static_cast<std::size_t>(block.take));
    } else if (auto copied = window.append(block.at + kLink, block.take, out); !copied) {
      return std::unexpected(DatError(copied.error()));
    }
    // A last block's run beyond its own payload.
    if (block.length > block.take) {
      auto rest = window.append(block.at + kLink + block.take, block.length - block.take, out);
      if (!rest) return std::unexpected(DatError(rest.error()));
    }
  }
  return std::span<const std::uint8_t>(out);
}

}  // namespace ostrel_dat::detail
