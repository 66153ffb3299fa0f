// Gathering a stored item from its block chain, through any byte source.
#include "block_chain.hpp"

#include <memory>
#include <optional>
#include <string>

#include "chain_steps.hpp"
#include "hex.hpp"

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

std::expected<void, DatError> check_item_size(const ByteSource& source, std::uint32_t offset,
                                              std::uint32_t size) {
  if (size <= source.size()) return {};
  return std::unexpected(DatError::corruption(
      "item of " + std::to_string(size) + " bytes at offset " + hex(offset) +
      " is larger than the archive (" + std::to_string(source.size()) + " bytes)"));
}

DatError ChainSteps::no_room() const {
  return DatError::corruption("block size " + std::to_string(block_size_) +
                              " leaves no room for data in the chain at " + hex(offset_));
}

DatError ChainSteps::passed_twice(std::uint64_t at) const {
  return DatError::corruption("block chain starting at " + hex(offset_) + " passes block " +
                              hex(at) + " twice");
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
  ChainSteps steps(source, block_size, offset, size, /*read_payloads=*/true);
  Window& window = steps.window();
  std::optional<std::error_code> copy_failed;
  auto walked = steps.walk([&](const ChainStep& block) {
    if (block.payload != nullptr) {
      append_bytes(out, block.payload, static_cast<std::size_t>(block.take));
    } else if (auto copied = window.append(block.at + kLink, block.take, out); !copied) {
      copy_failed = copied.error();
      return StepsGo::Stop;
    }
    // A last block's run beyond its own payload.
    if (block.length > block.take) {
      auto rest = window.append(block.at + kLink + block.take, block.length - block.take, out);
      if (!rest) {
        copy_failed = rest.error();
        return StepsGo::Stop;
      }
    }
    return StepsGo::On;
  });
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (copy_failed) return std::unexpected(DatError(*copy_failed));
  return std::span<const std::uint8_t>(out);
}

}  // namespace ostrel_dat::detail
