// Plain ASCII literals found in UTF-16 texts as stored: eight code units
// compared at a time where SSE2 is there (every x86-64), one at a time
// elsewhere.
#include "utf16_literal.hpp"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel_dat::ops {
namespace {

// What RE2 treats as syntax; every other ASCII character stands for itself.
constexpr std::string_view kSyntax = "\\.+*?()|[]{}^$";

std::uint16_t unit_at(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

std::optional<Utf16Literal> Utf16Literal::of(std::string_view pattern, bool fixed_strings,
                                             bool ignore_case) {
  if (pattern.empty()) return std::nullopt;
  Utf16Literal literal;
  for (const char ch : pattern) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) return std::nullopt;
    if (!fixed_strings && kSyntax.find(ch) != std::string_view::npos) return std::nullopt;
    Units units{c, c, c};
    const auto lower = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    if (ignore_case && lower >= 'a' && lower <= 'z') {
      units[0] = lower;
      units[1] = static_cast<std::uint16_t>(lower - ('a' - 'A'));
      // The two characters beyond ASCII whose simple case folding is an
      // ASCII letter.
      units[2] = static_cast<std::uint16_t>(lower == 'k' ? 0x212A : lower == 's' ? 0x017F : units[1]);
    }
    literal.units_.push_back(units);
  }
  return literal;
}

bool Utf16Literal::matches_at(const std::uint8_t* text) const noexcept {
  for (const Units& units : units_) {
    const std::uint16_t u = unit_at(text);
    if (u != units[0] && u != units[1] && u != units[2]) return false;
    text += 2;
  }
  return true;
}

bool Utf16Literal::found_in(std::span<const std::uint8_t> utf16le) const noexcept {
  const std::size_t n = utf16le.size() / 2;
  const std::size_t m = units_.size();
  if (n < m) return false;
  const std::uint8_t* text = utf16le.data();
  // Starts 0 ..< starts are where a match could begin.
  const std::size_t starts = n - m + 1;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Candidates are the starts whose first and last units both match; the
  // loads stay inside the text, as the last one ends at unit i + 7 + m - 1.
  struct Set {
    __m128i a, b, c;
  };
  auto set = [](const Units& units) {
    return Set{_mm_set1_epi16(static_cast<short>(units[0])),
               _mm_set1_epi16(static_cast<short>(units[1])),
               _mm_set1_epi16(static_cast<short>(units[2]))};
  };
  auto in = [](__m128i v, const Set& s) {
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, s.a), _mm_cmpeq_epi16(v, s.b)),
                        _mm_cmpeq_epi16(v, s.c));
  };
  const auto first = set(units_.front());
  const auto last = set(units_.back());
  for (; i + 8 <= starts; i += 8) {
    const auto* at = text + 2 * i;
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2 * (m - 1)));
    // Two mask bits per unit.
    auto bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(in(heads, first), in(tails, last))));
    while (bits != 0) {
      const unsigned unit = static_cast<unsigned>(std::countr_zero(bits)) / 2;
      if (matches_at(at + 2 * unit)) return true;
      bits &= ~(3U << (2 * unit));
    }
  }
#endif
  for (; i < starts; ++i) {
    if (matches_at(text + 2 * i)) return true;
  }
  return false;
}

}  // namespace ostrel_dat::ops
