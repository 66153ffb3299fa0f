// The fast compression level: greedy matching with one step of lazy
// evaluation, over hash tables of recent positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostrel_dat::lzss {

// The hash tables, kept from one input to the next. Entries are positions
// offset by a base that grows with every input, so what earlier inputs left
// reads as empty and the tables need no clearing between inputs. Their size
// follows the input's, so the output depends on the input alone.
class FastTables {
 public:
  // Readies the tables for an input of `size` bytes; returns its base.
  std::uint32_t start(std::size_t size);

  std::uint32_t* head8() noexcept { return heads_.data(); }
  std::uint32_t* head4() noexcept { return heads_.data() + (std::size_t{1} << hash_bits_); }
  std::uint32_t* head3() noexcept { return heads_.data() + (std::size_t{2} << hash_bits_); }
  std::uint32_t* head2() noexcept { return heads_.data() + (std::size_t{3} << hash_bits_); }
  std::uint32_t* chain8() noexcept { return chains_.data(); }
  std::uint32_t* chain4() noexcept { return chains_.data() + ring_size_; }
  int hash_bits() const noexcept { return hash_bits_; }
  std::size_t ring_mask() const noexcept { return ring_size_ - 1; }

 private:
  std::vector<std::uint32_t> heads_;   // four tables of 2^hash_bits_ entries
  std::vector<std::uint32_t> chains_;  // two rings of ring_size_ entries
  int hash_bits_ = 0;
  std::size_t ring_size_ = 0;
  std::uint64_t next_base_ = 0;
};

// Appends nothing: writes the whole payload for `data` (< 4 GiB) into `out`.
void encode_fast(std::span<const std::uint8_t> data, FastTables& tables,
                 std::vector<std::uint8_t>& out);

}  // namespace ostrel_dat::lzss
