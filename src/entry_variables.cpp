// An entry's variables: an owned list keeps them in a block of its own.
#include "ostrel_dat/entry_variables.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ostrel_dat {

EntryVariables::EntryVariables(std::span<const std::uint32_t> values) {
  if (values.empty()) return;
  if (values.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("EntryVariables holds at most 2^32 - 1 values");
  }
  auto* block = new std::uint32_t[values.size()];
  std::ranges::copy(values, block);
  data_ = block;
  size_ = static_cast<std::uint32_t>(values.size());
  owned_ = true;
}

EntryVariables::EntryVariables(EntryVariables&& other) {
  if (other.owned_) {
    take(other);
  } else {
    auto copy = EntryVariables(std::span<const std::uint32_t>(other));
    take(copy);
  }
}

EntryVariables& EntryVariables::operator=(const EntryVariables& other) {
  if (this == &other) return *this;
  auto copy = EntryVariables(std::span<const std::uint32_t>(other));
  release();
  take(copy);
  return *this;
}

EntryVariables& EntryVariables::operator=(EntryVariables&& other) {
  if (this == &other) return *this;
  if (other.owned_) {
    release();
    take(other);
  } else {
    auto copy = EntryVariables(std::span<const std::uint32_t>(other));
    release();
    take(copy);
  }
  return *this;
}

void EntryVariables::take(EntryVariables& other) noexcept {
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  owned_ = std::exchange(other.owned_, false);
}

void EntryVariables::release() noexcept {
  if (owned_) delete[] data_;
  data_ = nullptr;
  size_ = 0;
  owned_ = false;
}

std::uint32_t EntryVariables::at(std::size_t i) const {
  if (i >= size_) throw std::out_of_range("EntryVariables::at: no value at that index");
  return data_[i];
}

}  // namespace ostrel_dat
