/*
 * Turns the text of query parameters and path segments into values; each parser gives either the
 * value or a 400 message that quotes what was sent, cut by shown to 40 characters. File ids go
 * through parse_file_id. A prefix loses an optional 0x and becomes a value and mask. Counts and
 * flags read decimal text, and an empty parameter means the caller's default.
 */
#include "serve_params.hpp"

#include <charconv>

#include "file_id.hpp"

namespace ostrel_dat::cli {
namespace {

// Only a leading "0x" or "0X" is removed, so a lone "0" or "x12" stays as it is.
std::string_view without_hex_prefix(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  return text;
}

// The value of one to eight hexadecimal digits, nothing else.
std::optional<std::uint32_t> hex_digits(std::string_view digits) {
  // The length test also refuses nine digits that would still fit, such as 000000001, so a prefix
  // never fixes more than 32 bits.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // from_chars stops at the first character that is not a digit, so the end check refuses "12g"
  // instead of reading it as 0x12.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Messages quote what was sent; a long parameter is cut.
std::string shown(std::string_view text) {
  constexpr std::size_t kMax = 40;
  // Appended piece by piece: g++ 12 at -O3 warns falsely on a chain of +.
  std::string out = "'";
  out.append(text.substr(0, kMax));
  out.append(text.size() > kMax ? "...'" : "'");
  return out;
}

}  // namespace

std::expected<std::uint32_t, std::string> parse_hex_id(std::string_view text) {
  if (auto id = parse_file_id(text)) return *id;
  return std::unexpected("not a file id: " + shown(text) +
                         " (expected hexadecimal, such as 2300000A)");
}

std::expected<IdPrefix, std::string> parse_id_prefix(std::string_view text) {
  const std::string_view digits = without_hex_prefix(text);
  // An empty parameter, or a bare "0x", gives a default IdPrefix.
  if (digits.empty()) return IdPrefix{};
  auto value = hex_digits(digits);
  if (!value) {
    return std::unexpected("bad prefix " + shown(text) + ": expected 1 to 8 hexadecimal digits");
  }
  // One to eight digits fix the top 4 to 32 bits.
  const unsigned shift = 32 - 4 * static_cast<unsigned>(digits.size());
  // For "23": two digits give shift 24, value 0x23000000 and mask 0xFF000000. Eight digits give
  // shift 0 and a full mask. Digits are never empty here, so the shift never reaches 32.
  return IdPrefix{*value << shift, ~std::uint32_t{0} << shift};
}

std::expected<std::uint64_t, std::string> parse_count(std::string_view name,
                                                      std::string_view text,
                                                      std::uint64_t fallback, std::uint64_t max) {
  if (text.empty()) return fallback;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A sign, overflow past 64 bits, trailing text or a value above max all give the same message.
  if (ec != std::errc() || end != text.data() + text.size() || value > max) {
    return std::unexpected("bad " + std::string(name) + " " + shown(text) + ": expected 0 to " +
                           std::to_string(max));
  }
  return value;
}

std::expected<bool, std::string> parse_flag(std::string_view name, std::string_view text) {
  // Only these exact texts are accepted, so "true" or "01" are refused.
  if (text.empty() || text == "0") return false;
  if (text == "1") return true;
  return std::unexpected("bad " + std::string(name) + " " + shown(text) + ": expected 0 or 1");
}

}  // namespace ostrel_dat::cli
