// The texts of one string table entry, as UTF-8, in stored order. Inside a
// table read from a payload the list borrows the table's one block of
// memory; a list built by hand, copied or moved out of a table owns one block
// of its own (its views, then their characters), so it stays valid after the
// table is gone. In either block each text is followed by a NUL byte that
// its view leaves out, so data() of a text is also a C string (which ends
// early where the text holds U+0000).
#pragma once

#include <algorithm>
#include <concepts>
#include <initializer_list>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ostrel_dat/entry_list.hpp"

namespace ostrel_dat {

class Utf16Texts;
class EntryTexts;

// A list of texts other than EntryTexts, e.g. std::vector<std::string>.
template <typename R>
concept OtherTextList =
    std::ranges::input_range<R> && !std::same_as<std::remove_cvref_t<R>, EntryTexts> &&
    std::convertible_to<std::ranges::range_reference_t<const R>, std::string_view>;

class EntryTexts : public detail::EntryList<std::string_view, EntryTexts> {
 public:
  EntryTexts() noexcept = default;
  EntryTexts(std::initializer_list<std::string_view> texts)
      : EntryTexts(std::span<const std::string_view>(texts.begin(), texts.size())) {}
  // Owned copies of the texts.
  explicit EntryTexts(std::span<const std::string_view> texts);
  template <OtherTextList R>
  explicit EntryTexts(const R& texts)
      : EntryTexts(std::span<const std::string_view>(views_of(texts))) {}
  // Stored texts decoded into owned UTF-8.
  explicit EntryTexts(const Utf16Texts& stored);

  // The texts as separate strings.
  std::vector<std::string> to_strings() const { return {begin(), end()}; }

  friend bool operator==(const EntryTexts& a, const EntryTexts& b) noexcept {
    return std::ranges::equal(a, b);
  }
  // Against any other list of texts: a std::vector<std::string>, say.
  template <OtherTextList R>
  friend bool operator==(const EntryTexts& a, const R& b) {
    return std::ranges::equal(a, b, {}, {}, [](const auto& y) { return std::string_view(y); });
  }

 private:
  friend class detail::EntryList<std::string_view, EntryTexts>;

  static EntryTexts copy_of(std::span<const std::string_view> texts) { return EntryTexts(texts); }

  template <typename R>
  static std::vector<std::string_view> views_of(const R& texts) {
    std::vector<std::string_view> views;
    for (const auto& text : texts)
      views.emplace_back(text);
    return views;
  }
};

}  // namespace ostrel_dat
