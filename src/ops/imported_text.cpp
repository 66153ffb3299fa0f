// The pieces every reader of translation files shares: numbers, addresses,
// lines, and the list of errors.
#include "imported_text.hpp"

#include <algorithm>
#include <charconv>

namespace ostrel_dat::ops::text_import {

std::optional<std::uint32_t> parse_hex_u32(std::string_view text) {
  // Lengths 3 to 10 allow "0x" plus one to eight digits, so "0x" alone and a ninth digit are
  // rejected before parsing.
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data() + 2, end, value, 16);
  // Requiring ptr to reach the end rejects trailing text, as in "0x12g".
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  // from_chars alone would take a leading minus sign.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A value past 4294967295, such as "4294967296", reports out of range here and gives nothing.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

std::optional<TextAddress> parse_text_address(std::string_view text) {
  // Only the first two slashes split the address: "0x1/0x2/3" gives table 1, key 2, variant 3,
  // while "0x1/0x2/3/4" fails because "3/4" is not decimal.
  const std::size_t first = text.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const auto table = parse_hex_u32(text.substr(0, first));
  const auto key = parse_hex_u32(text.substr(first + 1, second - first - 1));
  const auto variant = parse_decimal_u32(text.substr(second + 1));
  if (!table || !key || !variant) return std::nullopt;
  return TextAddress{*table, *key, *variant};
}

std::size_t line_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<std::size_t>(std::count(
                 text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

bool LineSplitter::next(std::string_view& line) {
  if (rest_.empty()) return false;
  const std::size_t end = rest_.find('\n');
  line = rest_.substr(0, end);
  rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
  // The CR is dropped after the split, so "a\r\nb" gives "a" then "b".
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  ++number_;
  return true;
}

void ErrorList::add(std::uint32_t source, TextImportError error) {
  const std::size_t line = error.line;
  // order is the count of errors before this one, which keeps errors on the same file and line in
  // arrival order.
  Kept next{source, line, total_++, std::move(error)};
  if (kept_.size() == TextImportFailure::kMaxErrors) {
    // When full, the heap top is the largest kept error; a new one replaces it only if it sorts
    // before it, and total_ still counts every error.
    if (!(next < kept_.front())) return;
    std::pop_heap(kept_.begin(), kept_.end());
    kept_.back() = std::move(next);
  } else {
    kept_.push_back(std::move(next));
  }
  std::push_heap(kept_.begin(), kept_.end());
}

TextImportFailure ErrorList::failure() && {
  // sort_heap leaves the kept errors ascending by source, line and order.
  std::sort_heap(kept_.begin(), kept_.end());
  TextImportFailure failure;
  failure.total = total_;
  failure.errors.reserve(kept_.size());
  for (Kept& kept : kept_)
    failure.errors.push_back(std::move(kept.error));
  return failure;
}

}  // namespace ostrel_dat::ops::text_import
