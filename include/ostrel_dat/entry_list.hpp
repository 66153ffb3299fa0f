// What the lists of a string table entry (EntryTexts, EntryVariables) share:
// a read-only list that borrows the memory of the table it was read into, or
// owns one block that starts with its elements. Copying or moving a list
// that borrows gives one that owns, so that it outlives the table. A list is
// a contiguous range: std::span<const T> takes it as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>

namespace ostrel_dat {

class StringTableEntries;

namespace detail {

// `List` derives from EntryList<T, List> and gives it
//   static List copy_of(std::span<const T>): a list that owns a copy of the
//   elements (and of anything they point to).
template <typename T, typename List>
class EntryList {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const T&;
  using const_reference = const T&;
  using pointer = const T*;
  using const_pointer = const T*;
  using iterator = const T*;
  using const_iterator = const T*;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const T* data() const noexcept { return items_; }
  const T* begin() const noexcept { return items_; }
  const T* end() const noexcept { return items_ + size_; }
  // REQUIRES: i < size()
  T operator[](std::size_t i) const noexcept { return items_[i]; }
  // Throws std::out_of_range when i >= size().
  T at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("string table entry: no element at that index");
    return items_[i];
  }
  T front() const noexcept { return items_[0]; }
  T back() const noexcept { return items_[size_ - 1]; }

 protected:
  EntryList() noexcept = default;
  EntryList(const EntryList& other) {
    List copy = List::copy_of(other.elements());
    take(copy);
  }
  EntryList(EntryList&& other) {
    if (other.owned_) {
      take(other);
    } else {
      List copy = List::copy_of(other.elements());
      take(copy);
    }
  }
  EntryList& operator=(const EntryList& other) {
    if (this == &other) return *this;
    List copy = List::copy_of(other.elements());
    release();
    take(copy);
    return *this;
  }
  EntryList& operator=(EntryList&& other) {
    if (this == &other) return *this;
    if (other.owned_) {
      release();
      take(other);
    } else {
      List copy = List::copy_of(other.elements());
      release();
      take(copy);
    }
    return *this;
  }
  ~EntryList() { release(); }

  // Gives the list a block of its own with room for `count` elements, which
  // the caller then constructs, followed by `extra` bytes; returns the first
  // element's place. REQUIRES: the list is empty.
  T* own_block(std::size_t count, std::size_t extra) {
    if (count > std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("string table entry: more than 2^32 - 1 elements");
    }
    items_ = static_cast<T*>(::operator new(count * sizeof(T) + extra));
    size_ = static_cast<std::uint32_t>(count);
    owned_ = true;
    return const_cast<T*>(items_);
  }

 private:
  friend class ostrel_dat::StringTableEntries;

  std::span<const T> elements() const noexcept { return {items_, size_}; }

  // Borrows `count` elements at `items`, which must outlive the list.
  void borrow(const T* items, std::uint32_t count) noexcept {
    release();
    items_ = items;
    size_ = count;
  }
  void release() noexcept {
    if (owned_) ::operator delete(const_cast<T*>(items_));
    items_ = nullptr;
    size_ = 0;
    owned_ = false;
  }
  // REQUIRES: the list holds nothing.
  void take(EntryList& other) noexcept {
    items_ = std::exchange(other.items_, nullptr);
    size_ = std::exchange(other.size_, 0);
    owned_ = std::exchange(other.owned_, false);
  }

  const T* items_ = nullptr;  // when owned, the start of the block
  std::uint32_t size_ = 0;
  bool owned_ = false;
};

}  // namespace detail
}  // namespace ostrel_dat
