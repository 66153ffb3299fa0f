/*
 * Turns one Range header value into the whole body, a single byte range clipped to the body, or a
 * refusal with its reason. Whitespace is trimmed, the unit is matched without regard to case, and
 * the bounds are plain decimals; the span overload rejects repeated headers before parsing.
 */
#include "byte_range.hpp"

#include <charconv>
#include <limits>
#include <optional>

namespace ostrel_dat::cli {
namespace {

// Stands for an open end ("N-") and for numbers too large for 64 bits; both lie past any body's
// last byte, so the clipping below turns them into size - 1.
constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Decimal digits only; a value too large for 64 bits is read as the largest
// one, which is past the end of any body.
std::optional<std::uint64_t> decimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return kUnbounded;
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool same_token(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only the first argument's ASCII capitals are lowered; callers pass the second already in
    // lower case.
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

RangeAnswer read_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  if (header.empty()) return WholeBody{};
  const std::size_t equals = header.find('=');
  if (equals == std::string_view::npos) return RangeRefused{"malformed Range header"};
  // A unit other than bytes, such as "items=0-5", is ignored and the whole body goes out.
  if (!same_token(trim(header.substr(0, equals)), "bytes")) return WholeBody{};
  const std::string_view spec = trim(header.substr(equals + 1));
  if (spec.find(',') != std::string_view::npos) {
    return RangeRefused{"one range per request"};
  }
  const std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return RangeRefused{"malformed Range header"};
  const std::string_view first_text = spec.substr(0, dash);
  const std::string_view last_text = spec.substr(dash + 1);

  if (first_text.empty()) {
    // "-N": the last N bytes.
    const auto suffix = decimal(last_text);
    if (!suffix) return RangeRefused{"malformed Range header"};
    // A zero suffix or an empty body leaves no byte to send, so the range is refused.
    if (*suffix == 0 || size == 0) return RangeRefused{"range outside the content"};
    // A suffix longer than the body takes all of it: "-500" on 200 bytes gives first 0, length
    // 200.
    const std::uint64_t length = *suffix < size ? *suffix : size;
    return ByteRange{size - length, length};
  }
  const auto first = decimal(first_text);
  if (!first) return RangeRefused{"malformed Range header"};
  std::uint64_t last = kUnbounded;
  if (!last_text.empty()) {
    const auto parsed = decimal(last_text);
    if (!parsed) return RangeRefused{"malformed Range header"};
    if (*parsed < *first) return RangeRefused{"range ends before it starts"};
    last = *parsed;
  }
  // "5-" and "5-999" on a 10-byte body both clip to last 9, giving first 5, length 5.
  if (*first >= size) return RangeRefused{"range outside the content"};
  if (last >= size) last = size - 1;
  return ByteRange{*first, last - *first + 1};
}

RangeAnswer read_range(std::span<const std::string> headers, std::uint64_t size) {
  if (headers.empty()) return WholeBody{};
  if (headers.size() > 1) return RangeRefused{"one Range header per request"};
  return read_range(std::string_view(headers.front()), size);
}

}  // namespace ostrel_dat::cli
