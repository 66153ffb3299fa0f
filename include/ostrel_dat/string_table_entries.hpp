// A string table's entries by key: one entry per distinct key. The entries lie
// side by side, in the order their keys were first stored (an order that is
// not part of the contract), under an open-addressing index sized once for a
// table read from a payload. Such a table also keeps the texts and variables
// of all its entries in one block of its own, so reading a table allocates a
// few times per table and never per entry. The block is sized before the
// texts are decoded, at three bytes of UTF-8 per stored code unit (what the
// widest text needs; measuring each text first would cost more than the
// decoding), so a table of ASCII texts holds up to three times their length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ostrel_dat/string_table_string.hpp"

namespace ostrel_dat {

class StringTableView;

class StringTableEntries {
 public:
  using key_type = std::uint32_t;
  using mapped_type = StringTableString;
  using value_type = std::pair<const std::uint32_t, StringTableString>;
  using size_type = std::size_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = value_type*;
  using const_iterator = const value_type*;

  StringTableEntries() noexcept = default;
  // A copy owns each of its entries' memory.
  StringTableEntries(const StringTableEntries& other);
  StringTableEntries(StringTableEntries&&) noexcept = default;
  StringTableEntries& operator=(const StringTableEntries& other);
  StringTableEntries& operator=(StringTableEntries&&) noexcept = default;
  ~StringTableEntries() = default;

  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  iterator begin() noexcept { return entries_.data(); }
  iterator end() noexcept { return entries_.data() + entries_.size(); }
  const_iterator begin() const noexcept { return entries_.data(); }
  const_iterator end() const noexcept { return entries_.data() + entries_.size(); }

  iterator find(std::uint32_t key) noexcept;
  const_iterator find(std::uint32_t key) const noexcept;
  bool contains(std::uint32_t key) const noexcept { return find(key) != end(); }
  std::size_t count(std::uint32_t key) const noexcept { return contains(key) ? 1 : 0; }
  // Throws std::out_of_range when no entry has the key.
  StringTableString& at(std::uint32_t key);
  const StringTableString& at(std::uint32_t key) const;

  // Puts `entry` under `key`, in place of any entry the key had; true when
  // the key is new.
  std::pair<iterator, bool> insert_or_assign(std::uint32_t key, StringTableString entry);
  // Makes room for `count` entries in all.
  void reserve(std::size_t count);

  // Equal when both hold the same keys with equal entries, in any order.
  friend bool operator==(const StringTableEntries& a, const StringTableEntries& b);

 private:
  friend class StringTableView;

  // The entries a checked table keeps, decoded, the last stored for each key.
  static StringTableEntries decode(const StringTableView& view);

  struct Slot {
    std::uint32_t key = 0;
    std::uint32_t position = 0;  // 0 for an empty slot, else the entry's index + 1
  };

  // The slot that holds `key`, or the empty one where it would go.
  // REQUIRES: a capacity above size().
  Slot& slot_for(std::uint32_t key) const noexcept;
  // Rebuilds the index with room for `count` entries at most half full.
  void rehash(std::size_t count);

  std::unique_ptr<std::byte[]> block_;  // what the entries read from a payload borrow
  std::vector<value_type> entries_;
  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0;  // slots, a power of two, or 0
  unsigned shift_ = 32;       // 32 - log2(capacity_)
};

}  // namespace ostrel_dat
