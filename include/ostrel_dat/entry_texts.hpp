// The texts of one string table entry, as UTF-8, in stored order. Inside a
// table read from a payload the list borrows the table's one block of
// memory; a list built by hand, copied or moved out of a table owns one block
// of its own, so it stays valid after the table is gone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_dat {

class StringTableEntries;
class Utf16Texts;

class EntryTexts {
 public:
  using value_type = std::string_view;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = const std::string_view&;
  using const_reference = const std::string_view&;
  using pointer = const std::string_view*;
  using const_pointer = const std::string_view*;
  using iterator = const std::string_view*;
  using const_iterator = const std::string_view*;

  EntryTexts() noexcept = default;
  EntryTexts(std::initializer_list<std::string_view> texts)
      : EntryTexts(std::span<const std::string_view>(texts.begin(), texts.size())) {}
  // Owned copies of the texts.
  explicit EntryTexts(std::span<const std::string_view> texts);
  template <std::ranges::input_range R>
  requires(!std::same_as<R, EntryTexts>) &&
      std::convertible_to<std::ranges::range_reference_t<const R>,
                          std::string_view> explicit EntryTexts(const R& texts)
      : EntryTexts(std::span<const std::string_view>(views_of(texts))) {}
  // Stored texts decoded into owned UTF-8.
  explicit EntryTexts(const Utf16Texts& stored);

  EntryTexts(const EntryTexts& other);
  // Takes the other's block when it owns one; a list borrowing a table's
  // memory is copied, so that the result outlives the table.
  EntryTexts(EntryTexts&& other);
  EntryTexts& operator=(const EntryTexts& other);
  EntryTexts& operator=(EntryTexts&& other);
  ~EntryTexts() { release(); }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const std::string_view* data() const noexcept { return items_; }
  const std::string_view* begin() const noexcept { return items_; }
  const std::string_view* end() const noexcept { return items_ + size_; }
  // REQUIRES: i < size()
  std::string_view operator[](std::size_t i) const noexcept { return items_[i]; }
  // Throws std::out_of_range when i >= size().
  std::string_view at(std::size_t i) const;
  std::string_view front() const noexcept { return items_[0]; }
  std::string_view back() const noexcept { return items_[size_ - 1]; }
  operator std::span<const std::string_view>() const noexcept { return {items_, size_}; }

  // The texts as separate strings.
  std::vector<std::string> to_strings() const;

  friend bool operator==(const EntryTexts& a, const EntryTexts& b) noexcept {
    return std::ranges::equal(a, b);
  }
  // Against any list of texts: a std::vector<std::string>, say.
  template <std::ranges::input_range R>
  requires(!std::same_as<R, EntryTexts>) &&
      requires(std::string_view a, std::ranges::range_reference_t<const R> b) {
    { a == b } -> std::convertible_to<bool>;
  }
  friend bool operator==(const EntryTexts& a, const R& b) {
    return std::ranges::equal(a, b, [](std::string_view x, const auto& y) { return x == y; });
  }

 private:
  friend class StringTableEntries;

  template <typename R>
  static std::vector<std::string_view> views_of(const R& texts) {
    std::vector<std::string_view> views;
    for (const auto& text : texts)
      views.emplace_back(text);
    return views;
  }

  // Borrows `count` texts at `items`, which must outlive the list.
  void borrow(const std::string_view* items, std::uint32_t count) noexcept {
    release();
    items_ = items;
    size_ = count;
  }
  void release() noexcept;
  // Takes the other's texts and block. REQUIRES: this list holds nothing.
  void take(EntryTexts& other) noexcept;

  const std::string_view* items_ = nullptr;  // when owned, the start of the block
  std::uint32_t size_ = 0;
  bool owned_ = false;
};

}  // namespace ostrel_dat
