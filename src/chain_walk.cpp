// Walking a chain block by block, and reading part of a stored item from the
// blocks a walk found.
#include "ostrel_dat/chain_walk.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "chain_steps.hpp"
#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat {

// A walk owns its scratch: between two steps its caller may fetch on the same
// thread, which would overwrite the thread's.
struct ChainWalk::State {
  State(const ByteSource& source, std::uint32_t block_size, std::uint32_t offset,
        std::uint32_t size)
      : scratch_bytes(scratch_for(source, block_size, size)),
        scratch(std::make_unique_for_overwrite<std::uint8_t[]>(scratch_bytes)),
        steps(source, block_size, offset, size, /*read_payloads=*/false,
              {scratch.get(), scratch_bytes}) {
    if (auto fits = detail::check_item_size(source, offset, size); !fits) {
      error = std::move(fits.error());
    }
  }

  // What the item's blocks would span laid out in order, within what a read
  // may take.
  static std::size_t scratch_for(const ByteSource& source, std::uint32_t block_size,
                                 std::uint32_t size) {
    // A source read ahead is read into the thread's held reads instead.
    if (source.method() != ReadMethod::PositionedReads || source.read_ahead()) return 0;
    const std::uint64_t payload = block_size > detail::kLink ? block_size - detail::kLink : 0;
    const std::uint64_t blocks = payload == 0 ? 1 : size / payload + 1;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(blocks * block_size, detail::kLink,
                                                              detail::scratch_size(source)));
  }

  std::size_t scratch_bytes;
  std::unique_ptr<std::uint8_t[]> scratch;
  detail::ChainSteps steps;
  std::optional<DatError> error;  // found before the first step
  bool over = false;
};

ChainWalk::ChainWalk(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}
ChainWalk::ChainWalk(ChainWalk&&) noexcept = default;
ChainWalk& ChainWalk::operator=(ChainWalk&&) noexcept = default;
ChainWalk::~ChainWalk() = default;

std::expected<std::optional<ChainBlock>, DatError> ChainWalk::next() {
  if (state_ == nullptr || state_->over) return std::nullopt;
  if (state_->error) {
    state_->over = true;
    return std::unexpected(std::move(*state_->error));
  }
  std::optional<detail::ChainStep> met;
  auto walked = state_->steps.walk([&](const detail::ChainStep& step) {
    met = step;
    return detail::StepsGo::Pause;
  });
  if (!walked || !met) state_->over = true;
  if (!walked) return std::unexpected(std::move(walked.error()));
  if (!met) return std::nullopt;
  // Every block lies below 4 GiB and every item position below the item's
  // size, itself a 32-bit number.
  return ChainBlock{static_cast<std::uint32_t>(met->at), met->link,
                    static_cast<std::uint32_t>(met->done), static_cast<std::uint32_t>(met->length)};
}

ChainWalk DatDatabase::walk_chain(std::uint32_t offset, std::uint32_t size) const {
  return ChainWalk(std::make_unique<ChainWalk::State>(source_, header_.block_size, offset, size));
}

ChainWalk DatDatabase::walk_chain(const DatFileEntry& entry) const {
  return walk_chain(entry.offset, entry.size);
}

std::expected<std::vector<ChainBlock>, DatError> DatDatabase::chain_blocks(
    const DatFileEntry& entry) const {
  std::vector<ChainBlock> blocks;
  ChainWalk walk = walk_chain(entry);
  for (;;) {
    auto block = walk.next();
    if (!block) return std::unexpected(std::move(block.error()));
    if (!*block) return blocks;
    blocks.push_back(**block);
  }
}

namespace {

std::uint64_t end_of(const ChainBlock& block) noexcept {
  return std::uint64_t{block.item_offset} + block.length;
}

// The file offset just past the bytes the range up to item position `until`
// needs from blocks[i] on, as far as those blocks lie one after another and
// one read may take them.
std::uint64_t run_end(std::span<const ChainBlock> blocks, std::size_t i, std::uint64_t until,
                      std::uint64_t block_size) {
  const std::uint64_t start = blocks[i].offset;
  for (;; ++i) {
    const ChainBlock& block = blocks[i];
    const std::uint64_t end =
        block.offset + detail::kLink + (std::min(end_of(block), until) - block.item_offset);
    if (end_of(block) >= until || i + 1 == blocks.size() || end - start >= detail::kRunBytes) {
      return end;
    }
    const ChainBlock& next = blocks[i + 1];
    const bool adjacent = next.offset == block.offset + block_size &&
                          block.length + detail::kLink == block_size &&
                          next.item_offset == end_of(block);
    if (!adjacent) return end;
  }
}

DatError not_a_walk(std::size_t index) {
  return DatError::other("block " + std::to_string(index) +
                         " of the list does not continue the item where the one before ends");
}

}  // namespace

std::expected<std::size_t, DatError> DatDatabase::read_chain_range(
    std::span<const ChainBlock> blocks, std::uint64_t pos, std::span<std::uint8_t> out) const {
  if (out.empty() || blocks.empty() || pos >= end_of(blocks.back())) return 0;
  // The block that holds `pos`: the last one that starts at or before it.
  auto holder =
      std::upper_bound(blocks.begin(), blocks.end(), pos,
                       [](std::uint64_t p, const ChainBlock& b) { return p < b.item_offset; });
  if (holder == blocks.begin()) return std::unexpected(not_a_walk(0));
  auto i = static_cast<std::size_t>(holder - blocks.begin()) - 1;

  const std::uint64_t until = pos + out.size();
  detail::Window window(source_);
  std::size_t done = 0;
  for (; done < out.size() && i < blocks.size(); ++i) {
    const ChainBlock& block = blocks[i];
    if (pos < block.item_offset || pos >= end_of(block)) {
      if (block.length == 0 && pos == block.item_offset) continue;
      return std::unexpected(not_a_walk(i));
    }
    const std::uint64_t skip = pos - block.item_offset;
    std::uint64_t left = std::min<std::uint64_t>(block.length - skip, out.size() - done);
    std::uint64_t from = block.offset + detail::kLink + skip;
    if (from + left > source_.size()) {
      return std::unexpected(DatError(make_error_code(IoErrc::UnexpectedEof)));
    }
    pos += left;
    while (left > 0) {
      const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, detail::kRunBytes));
      const std::uint8_t* bytes = window.find(from, piece);
      if (bytes == nullptr) {
        auto got = window.get(from, piece, run_end(blocks, i, until, header_.block_size) - from);
        if (!got) return std::unexpected(DatError(got.error()));
        bytes = *got;
      }
      std::memcpy(out.data() + done, bytes, piece);
      done += piece;
      from += piece;
      left -= piece;
    }
  }
  return done;
}

}  // namespace ostrel_dat
