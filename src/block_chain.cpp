// Gathering a stored item from its block chain, through any byte source.
#include "block_chain.hpp"

#include <optional>

#include "chain_steps.hpp"

namespace ostrel_dat::detail {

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
