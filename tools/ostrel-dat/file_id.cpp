#include "file_id.hpp"

#include <charconv>
#include <cstdio>
#include <iostream>

#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::cli {

std::optional<std::uint32_t> parse_file_id(std::string_view text) {
  int base = 16;
  if (text.starts_with('#')) {
    text.remove_prefix(1);
    base = 10;
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
  }
  // from_chars accepts neither blanks nor '+', but would take a minus sign
  // for a signed type and stops at the first character that is not a digit:
  // the whole text has to be the number.
  if (text.empty() || text.front() == '-') return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

void report_invalid_file_id(std::string_view text) {
  std::cerr << "ostrel-dat: invalid file ID " << ops::quote_argument(text)
            << " (expected hexadecimal such as 2300000A or 0x2300000A, or decimal after #)\n";
}

std::optional<std::vector<std::uint32_t>> parse_file_ids(const std::vector<std::string>& texts) {
  std::vector<std::uint32_t> ids;
  ids.reserve(texts.size());
  for (const std::string& text : texts) {
    auto id = parse_file_id(text);
    if (!id) {
      report_invalid_file_id(text);
      return std::nullopt;
    }
    ids.push_back(*id);
  }
  return ids;
}

}  // namespace ostrel_dat::cli
