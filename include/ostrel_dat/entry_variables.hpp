// The variables of one string table entry, in stored order. Like EntryTexts,
// the list borrows the memory of the table it was read into and owns a copy
// once built by hand, copied or moved out of the table.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <ranges>
#include <span>
#include <type_traits>
#include <vector>

#include "ostrel_dat/entry_list.hpp"

namespace ostrel_dat {

class EntryVariables;

// A list of values other than EntryVariables, e.g. std::vector<std::uint32_t>.
template <typename R>
concept OtherValueList =
    std::ranges::input_range<R> && !std::same_as<std::remove_cvref_t<R>, EntryVariables> &&
    std::convertible_to<std::ranges::range_reference_t<const R>, std::uint32_t>;

class EntryVariables : public detail::EntryList<std::uint32_t, EntryVariables> {
 public:
  EntryVariables() noexcept = default;
  EntryVariables(std::initializer_list<std::uint32_t> values)
      : EntryVariables(std::span<const std::uint32_t>(values.begin(), values.size())) {}
  // An owned copy of the values.
  explicit EntryVariables(std::span<const std::uint32_t> values);

  std::vector<std::uint32_t> to_vector() const { return {begin(), end()}; }

  friend bool operator==(const EntryVariables& a, const EntryVariables& b) noexcept {
    return std::ranges::equal(a, b);
  }
  // Against any other list of values: a std::vector<std::uint32_t>, say.
  template <OtherValueList R>
  friend bool operator==(const EntryVariables& a, const R& b) {
    return std::ranges::equal(a, b, {}, {}, [](const auto& y) { return std::uint32_t(y); });
  }

 private:
  friend class detail::EntryList<std::uint32_t, EntryVariables>;

  static EntryVariables copy_of(std::span<const std::uint32_t> values) {
    return EntryVariables(values);
  }
};

}  // namespace ostrel_dat
