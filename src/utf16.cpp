// Two passes: the first finds the leading run of ASCII and measures the
// UTF-8 length of the rest, the second writes into a string allocated once at
// that length. Runs of ASCII go four code units at a time: one 64-bit load
// tells whether all four are below 0x80, and then they narrow without
// per-unit branches.
#include "ostrel_dat/utf16.hpp"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel_dat {
namespace {

// Set bits are the ones that make a code unit non-ASCII, in each of four units.
constexpr std::uint64_t kNonAsciiBits = 0xFF80FF80FF80FF80ULL;

std::uint16_t load_unit(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint64_t load_four_units(const std::uint8_t* p) noexcept {
  return std::uint64_t{p[0]} | (std::uint64_t{p[1]} << 8) | (std::uint64_t{p[2]} << 16) |
         (std::uint64_t{p[3]} << 24) | (std::uint64_t{p[4]} << 32) | (std::uint64_t{p[5]} << 40) |
         (std::uint64_t{p[6]} << 48) | (std::uint64_t{p[7]} << 56);
}

bool all_ascii(std::uint64_t four_units) noexcept {
  return (four_units & kNonAsciiBits) == 0;
}

// Writes four ASCII code units, packed from 16 to 8 bits each.
void narrow_four(std::uint64_t four_units, char* out) noexcept {
  std::uint64_t x = four_units;
  x = (x | (x >> 8)) & 0x0000FFFF0000FFFFULL;
  x = (x | (x >> 16)) & 0x00000000FFFFFFFFULL;
  out[0] = static_cast<char>(x & 0xFF);
  out[1] = static_cast<char>((x >> 8) & 0xFF);
  out[2] = static_cast<char>((x >> 16) & 0xFF);
  out[3] = static_cast<char>((x >> 24) & 0xFF);
}

bool is_high_surrogate(std::uint32_t unit) noexcept {
  return (unit & 0xFC00U) == 0xD800U;
}
bool is_low_surrogate(std::uint32_t unit) noexcept {
  return (unit & 0xFC00U) == 0xDC00U;
}

// The character that starts at unit `i` of `n`, and how many units it takes.
// An unpaired surrogate stands alone and reads as U+FFFD.
struct Decoded {
  std::uint32_t code_point;
  std::size_t units;
};

Decoded decode_at(const std::uint8_t* units, std::size_t i, std::size_t n) noexcept {
  const std::uint32_t unit = load_unit(units + 2 * i);
  if ((unit & 0xF800U) != 0xD800U) return {unit, 1};
  if (is_high_surrogate(unit) && i + 1 < n) {
    const std::uint32_t next = load_unit(units + 2 * (i + 1));
    if (is_low_surrogate(next)) {
      return {0x10000U + ((unit - 0xD800U) << 10) + (next - 0xDC00U), 2};
    }
  }
  return {0xFFFDU, 1};
}

char* encode_utf8(std::uint32_t code_point, char* out) noexcept {
  const auto byte = [](std::uint32_t value) { return static_cast<char>(value & 0xFFU); };
  if (code_point < 0x80U) {
    *out++ = byte(code_point);
  } else if (code_point < 0x800U) {
    *out++ = byte(0xC0U | (code_point >> 6));
    *out++ = byte(0x80U | (code_point & 0x3FU));
  } else if (code_point < 0x10000U) {
    *out++ = byte(0xE0U | (code_point >> 12));
    *out++ = byte(0x80U | ((code_point >> 6) & 0x3FU));
    *out++ = byte(0x80U | (code_point & 0x3FU));
  } else {
    *out++ = byte(0xF0U | (code_point >> 18));
    *out++ = byte(0x80U | ((code_point >> 12) & 0x3FU));
    *out++ = byte(0x80U | ((code_point >> 6) & 0x3FU));
    *out++ = byte(0x80U | (code_point & 0x3FU));
  }
  return out;
}

#if defined(__SSE2__)
// Where SSE2 is at hand (every x86-64), runs of ASCII go sixteen code units
// at a time: two 16-byte loads say whether all sixteen are ASCII, and one
// pack narrows them.
constexpr std::size_t kWide = 16;

bool all_ascii_wide(const std::uint8_t* p) noexcept {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i non_ascii = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(-128));  // 0xFF80
  return _mm_movemask_epi8(_mm_cmpeq_epi8(non_ascii, _mm_setzero_si128())) == 0xFFFF;
}

// Valid only for ASCII units: the pack saturates larger values.
void narrow_wide(const std::uint8_t* p, char* out) noexcept {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
}
#endif

// Number of leading ASCII code units.
std::size_t ascii_prefix(const std::uint8_t* units, std::size_t n) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  while (n - i >= kWide && all_ascii_wide(units + 2 * i))
    i += kWide;
#endif
  while (n - i >= 4 && all_ascii(load_four_units(units + 2 * i)))
    i += 4;
  while (i < n && load_unit(units + 2 * i) < 0x80U)
    ++i;
  return i;
}

// UTF-8 length of the units, without branches: every unit counts as if it
// were a character of its own (an unpaired surrogate becomes the 3-byte
// U+FFFD), and each valid pair, 3 + 3 bytes that way, then gives back the 2
// bytes it takes less as one 4-byte character.
std::size_t utf8_length(const std::uint8_t* units, std::size_t n) noexcept {
  std::size_t length = 0;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t unit = load_unit(units + 2 * i);
    length += 1 + std::size_t{unit >= 0x80U} + std::size_t{unit >= 0x800U};
    if (i + 1 < n) {
      pairs +=
          std::size_t{is_high_surrogate(unit) && is_low_surrogate(load_unit(units + 2 * i + 2))};
    }
  }
  return length - 2 * pairs;
}

void narrow_all(const std::uint8_t* units, std::size_t n, char* out) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; n - i >= kWide; i += kWide)
    narrow_wide(units + 2 * i, out + i);
#endif
  for (; n - i >= 4; i += 4)
    narrow_four(load_four_units(units + 2 * i), out + i);
  for (; i < n; ++i)
    out[i] = static_cast<char>(units[2 * i]);
}

// Writes the characters of the units; an ASCII unit tries to take the next
// four units at once.
void encode_all(const std::uint8_t* units, std::size_t n, char* out) noexcept {
  std::size_t i = 0;
  while (i < n) {
    if (load_unit(units + 2 * i) < 0x80U) {
      if (n - i >= 4) {
        const std::uint64_t four = load_four_units(units + 2 * i);
        if (all_ascii(four)) {
          narrow_four(four, out);
          out += 4;
          i += 4;
          continue;
        }
      }
      *out++ = static_cast<char>(units[2 * i]);
      ++i;
      continue;
    }
    const Decoded d = decode_at(units, i, n);
    out = encode_utf8(d.code_point, out);
    i += d.units;
  }
}

}  // namespace

std::string utf8_from_utf16le(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* units = bytes.data();
  const std::size_t n = bytes.size() / 2;
  const std::size_t ascii = ascii_prefix(units, n);
  const std::size_t length = ascii + utf8_length(units + 2 * ascii, n - ascii);
  std::string text;
  // The size handed to the callback may exceed `length` (some library
  // versions pass the grown capacity), so the exact length is returned.
  text.resize_and_overwrite(length, [&](char* out, std::size_t) noexcept {
    narrow_all(units, ascii, out);
    encode_all(units + 2 * ascii, n - ascii, out + ascii);
    return length;
  });
  return text;
}

}  // namespace ostrel_dat
