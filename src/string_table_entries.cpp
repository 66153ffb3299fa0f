// The entries of a string table by key, and their decoding from a checked
// table into one block: the views of every text, then every variable, then
// the characters of every text.
#include "ostrel_dat/string_table_entries.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "ostrel_dat/string_table_view.hpp"
#include "utf8_block.hpp"

namespace ostrel_dat {
namespace {

// The smallest index, so that a few insertions by hand do not rehash.
constexpr std::size_t kMinCapacity = 8;

}  // namespace

StringTableEntries::StringTableEntries(const StringTableEntries& other)
    : entries_(other.entries_), capacity_(other.capacity_), shift_(other.shift_) {
  if (capacity_ == 0) return;
  // Every slot is overwritten by copy_n, so the slots need no zeroing. Positions stay valid
  // because entries_ keeps the same order.
  slots_ = std::make_unique_for_overwrite<Slot[]>(capacity_);
  std::copy_n(other.slots_.get(), capacity_, slots_.get());
}

StringTableEntries& StringTableEntries::operator=(const StringTableEntries& other) {
  // The copy is built first, so a throw while copying leaves *this unchanged.
  if (this != &other) *this = StringTableEntries(other);
  return *this;
}

StringTableEntries::Slot& StringTableEntries::slot_for(std::uint32_t key) const noexcept {
  // Fibonacci hashing: the multiplication spreads keys that differ in any bit
  // over the top bits, which pick the slot.
  std::size_t i = static_cast<std::uint32_t>(key * 0x9E3779B1U) >> shift_;
  // Linear probing that wraps with capacity_ - 1, since capacity_ is a power of two. It stops at
  // the key or at an empty slot (position 0, because positions count from 1). The table is kept at
  // most half full, so an empty slot always exists.
  for (;; i = (i + 1) & (capacity_ - 1)) {
    Slot& slot = slots_[i];
    if (slot.position == 0 || slot.key == key) return slot;
  }
}

void StringTableEntries::rehash(std::size_t count) {
  // At least twice the count, rounded to a power of two. A count of 5 gives bit_ceil(10) = 16
  // slots and shift 28, so the top 4 hash bits pick the slot.
  const std::size_t capacity = std::bit_ceil(std::max(kMinCapacity, 2 * count));
  // make_unique value-initializes, leaving every slot empty before the reinsertion.
  slots_ = std::make_unique<Slot[]>(capacity);
  capacity_ = capacity;
  shift_ = 32 - static_cast<unsigned>(std::countr_zero(capacity));
  // Reinserts every entry. entries_ keeps its order, so entry i gets position i + 1.
  for (std::size_t i = 0; i < entries_.size(); ++i)
    slot_for(entries_[i].first) = {entries_[i].first, static_cast<std::uint32_t>(i + 1)};
}

StringTableEntries::iterator StringTableEntries::find(std::uint32_t key) noexcept {
  // No slots exist before the first rehash.
  if (capacity_ == 0) return end();
  const Slot& slot = slot_for(key);
  return slot.position == 0 ? end() : begin() + (slot.position - 1);
}

StringTableEntries::const_iterator StringTableEntries::find(std::uint32_t key) const noexcept {
  return const_cast<StringTableEntries*>(this)->find(key);
}

StringTableString& StringTableEntries::at(std::uint32_t key) {
  const iterator it = find(key);
  if (it == end()) throw std::out_of_range("StringTableEntries::at: no entry under that key");
  return it->second;
}

const StringTableString& StringTableEntries::at(std::uint32_t key) const {
  return const_cast<StringTableEntries*>(this)->at(key);
}

std::pair<StringTableEntries::iterator, bool> StringTableEntries::insert_or_assign(
    std::uint32_t key, StringTableString entry) {
  // Growth keeps the load at most half. With 4 entries in 8 slots, a fifth gives 10 > 8, and
  // rehash(8) makes 16 slots.
  if (2 * (entries_.size() + 1) > capacity_) rehash(std::max(entries_.size() + 1, capacity_));
  Slot& slot = slot_for(key);
  // An existing key keeps its place in entries_. Only its value is replaced, and false is
  // returned.
  if (slot.position != 0) {
    const iterator it = begin() + (slot.position - 1);
    it->second = std::move(entry);
    return {it, false};
  }
  entries_.emplace_back(key, std::move(entry));
  // The position is the new size, that is, the index + 1.
  slot = {key, static_cast<std::uint32_t>(entries_.size())};
  return {end() - 1, true};
}

void StringTableEntries::reserve(std::size_t count) {
  entries_.reserve(count);
  if (2 * count > capacity_) rehash(std::max(count, entries_.size()));
}

bool operator==(const StringTableEntries& a, const StringTableEntries& b) {
  // Each of a's keys is looked up in b. Order of insertion does not matter.
  if (a.size() != b.size()) return false;
  return std::ranges::all_of(a, [&](const StringTableEntries::value_type& entry) {
    const auto it = b.find(entry.first);
    return it != b.end() && it->second == entry.second;
  });
}

StringTableEntries StringTableEntries::decode(const StringTableView& view) {
  StringTableEntries out;
  const auto stored = view.entries();
  if (stored.empty()) return out;
  // One block holds the views of every text, then all variables, then the UTF-8 characters. The
  // counts come from the view's scan.
  const std::size_t texts_size = view.text_count() * sizeof(std::string_view);
  const std::size_t values_size = view.variable_count() * sizeof(std::uint32_t);
  const std::size_t chars_size = detail::utf8_room(view.code_unit_count(), view.text_count());
  // The block is left uninitialized. The views are built with construct_at, and values and
  // characters are written before use.
  out.block_ = std::make_unique_for_overwrite<std::byte[]>(texts_size + values_size + chars_size);
  auto* texts = reinterpret_cast<std::string_view*>(out.block_.get());
  auto* values = reinterpret_cast<std::uint32_t*>(out.block_.get() + texts_size);
  char* chars = reinterpret_cast<char*>(out.block_.get() + texts_size + values_size);
  detail::Utf8Writer writer(chars, chars + chars_size);

  out.entries_.reserve(stored.size());
  // Sized for every stored entry, repeated keys included, so the loop never rehashes.
  out.rehash(stored.size());
  for (const StringTableEntryView& stored_entry : stored) {
    const std::string_view* first_text = texts;
    for (const Utf16Text& text : stored_entry.strings())
      std::construct_at(texts++, writer.put(text));
    const std::uint32_t* first_value = values;
    for (std::size_t i = 0; i < stored_entry.num_variables(); ++i)
      *values++ = stored_entry.variable(i);

    const std::uint32_t key = stored_entry.key();
    // Looks up the slot directly, so a repeated key finds its existing entry instead of adding
    // one.
    Slot& slot = out.slot_for(key);
    if (slot.position == 0) {
      out.entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                std::forward_as_tuple());
      slot = {key, static_cast<std::uint32_t>(out.entries_.size())};
    }
    // A repeated key takes the later entry; the earlier one's texts stay in
    // the block unused.
    StringTableString& entry = out.entries_[slot.position - 1].second;
    entry.data_id = stored_entry.data_id();
    entry.strings.borrow(first_text, stored_entry.strings().size());
    entry.variables.borrow(first_value, stored_entry.num_variables());
    entry.is_var_name_table_worth_packing = stored_entry.is_var_name_table_worth_packing();
  }
  return out;
}

}  // namespace ostrel_dat
