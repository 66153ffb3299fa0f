// The variables of one string table entry, in stored order. Like EntryTexts,
// the list borrows the memory of the table it was read into and owns a copy
// once built by hand, copied or moved out of the table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ranges>
#include <span>
#include <vector>

namespace ostrel_dat {

class StringTableEntries;

class EntryVariables {
 public:
  using value_type = std::uint32_t;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const std::uint32_t&;
  using const_reference = const std::uint32_t&;
  using pointer = const std::uint32_t*;
  using const_pointer = const std::uint32_t*;
  using iterator = const std::uint32_t*;
  using const_iterator = const std::uint32_t*;

  EntryVariables() noexcept = default;
  EntryVariables(std::initializer_list<std::uint32_t> values)
      : EntryVariables(std::span<const std::uint32_t>(values.begin(), values.size())) {}
  // An owned copy of the values.
  explicit EntryVariables(std::span<const std::uint32_t> values);

  EntryVariables(const EntryVariables& other)
      : EntryVariables(std::span<const std::uint32_t>(other)) {}
  // Takes the other's block when it owns one; a list borrowing a table's
  // memory is copied, so that the result outlives the table.
  EntryVariables(EntryVariables&& other);
  EntryVariables& operator=(const EntryVariables& other);
  EntryVariables& operator=(EntryVariables&& other);
  ~EntryVariables() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const std::uint32_t* data() const noexcept { return data_; }
  const std::uint32_t* begin() const noexcept { return data_; }
  const std::uint32_t* end() const noexcept { return data_ + size_; }
  // REQUIRES: i < size()
  std::uint32_t operator[](std::size_t i) const noexcept { return data_[i]; }
  // Throws std::out_of_range when i >= size().
  std::uint32_t at(std::size_t i) const;
  std::uint32_t front() const noexcept { return data_[0]; }
  std::uint32_t back() const noexcept { return data_[size_ - 1]; }
  operator std::span<const std::uint32_t>() const noexcept { return {data_, size_}; }

  std::vector<std::uint32_t> to_vector() const { return {begin(), end()}; }

  friend bool operator==(const EntryVariables& a, const EntryVariables& b) noexcept {
    return std::ranges::equal(a, b);
  }
  // Against any list of values: a std::vector<std::uint32_t>, say.
  template <std::ranges::input_range R>
  requires(!std::same_as<R, EntryVariables>) &&
      std::equality_comparable_with<std::ranges::range_reference_t<const R>,
                                    const std::uint32_t&> friend bool
      operator==(const EntryVariables& a, const R& b) {
    return std::ranges::equal(a, b);
  }

 private:
  friend class StringTableEntries;

  // Borrows `count` values at `values`, which must outlive the list.
  void borrow(const std::uint32_t* values, std::uint32_t count) noexcept {
    release();
    data_ = values;
    size_ = count;
  }
  void release() noexcept;
  // Takes the other's values and block. REQUIRES: this list holds nothing.
  void take(EntryVariables& other) noexcept;

  const std::uint32_t* data_ = nullptr;
  std::uint32_t size_ = 0;
  bool owned_ = false;
};

}  // namespace ostrel_dat
