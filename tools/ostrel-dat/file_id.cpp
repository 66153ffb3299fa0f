#include "file_id.hpp"

#include <charconv>
#include <cstdio>
#include <iostream>

namespace ostrel_dat::cli {

std::optional<std::uint32_t> parse_file_id(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // from_chars would accept a leading minus sign for signed types only, but it
  // must also not stop early: the whole text has to be the number.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::vector<std::uint32_t>> parse_file_ids(const std::vector<std::string>& texts) {
  std::vector<std::uint32_t> ids;
  ids.reserve(texts.size());
  for (const std::string& text : texts) {
    auto id = parse_file_id(text);
    if (!id) {
      std::cerr << "ostrel-dat: invalid file ID '" << text
                << "' (expected e.g. 0x2300000A or 587202570)\n";
      return std::nullopt;
    }
    ids.push_back(*id);
  }
  return ids;
}

std::string format_file_id(std::uint32_t id) {
  return "0x" + hex8(id);
}

std::string hex8(std::uint32_t id) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", id);
  return buf;
}

}  // namespace ostrel_dat::cli
