// Vector UTF-16 to UTF-8 conversion for x86-64, compiled for SSE4.1 and AVX2
// through function attributes so that the rest of the library keeps the
// baseline instruction set; utf16.cpp picks one at run time.
//
// A block of code units takes one of three routes:
// - all ASCII: the units are narrowed with a saturating pack;
// - all below 0x800 (one or two bytes each): every unit is laid out as its two
//   UTF-8 bytes in a 16-bit lane, and one byte shuffle, chosen by the mask of
//   ASCII units, squeezes out the second byte of the ASCII ones;
// - anything else without surrogates (up to three bytes each): every unit is
//   laid out as its UTF-8 bytes in a 32-bit lane, and a shuffle chosen by the
//   units' lengths squeezes four lanes together.
// A block holding any surrogate goes one character at a time, so pairs and
// lone surrogates give exactly the scalar results. Shuffles store whole
// registers and advance by what they keep: the caller's room covers the rest.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "utf16_paths.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#define OSTREL_SSE41 __attribute__((target("sse4.1")))
#define OSTREL_AVX2 __attribute__((target("avx2")))

namespace ostrel_dat::detail {
namespace {

// Shuffles that keep, of eight 16-bit lanes, the low byte of every lane and
// the high byte of the lanes whose bit is set in the index: units below 0x800
// with a set bit for each non-ASCII one.
struct TwoByteTable {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
  std::array<std::uint8_t, 256> length{};
};

constexpr TwoByteTable make_two_byte_table() {
  TwoByteTable t;
  for (unsigned index = 0; index < 256; ++index) {
    unsigned k = 0;
    for (unsigned lane = 0; lane < 8; ++lane) {
      t.shuffle[index][k++] = static_cast<std::uint8_t>(2 * lane);
      if ((index >> lane) & 1U) t.shuffle[index][k++] = static_cast<std::uint8_t>(2 * lane + 1);
    }
    t.length[index] = static_cast<std::uint8_t>(k);
    for (; k < 16; ++k)
      t.shuffle[index][k] = 0x80;  // a zero byte, past what is kept
  }
  return t;
}

// Shuffles that keep, of four 32-bit lanes, one, two or three bytes each. The
// index has bit j set when lane j is at least 0x80 and bit j + 4 when it is
// at least 0x800.
struct ThreeByteTable {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffle{};
  std::array<std::uint8_t, 256> length{};
};

constexpr ThreeByteTable make_three_byte_table() {
  ThreeByteTable t;
  for (unsigned index = 0; index < 256; ++index) {
    unsigned k = 0;
    for (unsigned lane = 0; lane < 4; ++lane) {
      const unsigned bytes = 1 + ((index >> lane) & 1U) + ((index >> (lane + 4)) & 1U);
      for (unsigned b = 0; b < bytes; ++b)
        t.shuffle[index][k++] = static_cast<std::uint8_t>(4 * lane + b);
    }
    t.length[index] = static_cast<std::uint8_t>(k);
    for (; k < 16; ++k)
      t.shuffle[index][k] = 0x80;
  }
  return t;
}

constexpr TwoByteTable kTwoByte = make_two_byte_table();
constexpr ThreeByteTable kThreeByte = make_three_byte_table();

std::ptrdiff_t room(const char* out, const char* out_end) noexcept {
  return out_end - out;
}
constexpr auto kSlack = static_cast<std::ptrdiff_t>(kUtf8Slack);

// Finishes from unit `i` one character at a time until at least unit `end`.
std::size_t one_by_one(const std::uint8_t* units, std::size_t i, std::size_t end, std::size_t n,
                       char*& out) noexcept {
  while (i < end)
    i = scalar_convert_one(units, i, n, out);
  return i;
}

// ---------------------------------------------------------------- SSE4.1

OSTREL_SSE41 __m128i load128(const std::uint8_t* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

OSTREL_SSE41 bool has_surrogate128(__m128i v) noexcept {
  const __m128i s = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))),
                                    _mm_set1_epi16(static_cast<short>(0xD800)));
  return _mm_testz_si128(s, s) == 0;
}

// Eight units below 0x800.
OSTREL_SSE41 char* two_byte_block(__m128i v, char* out) noexcept {
  const __m128i ascii = _mm_cmpeq_epi16(
      _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
  const auto index = static_cast<unsigned>(
      ~_mm_movemask_epi8(_mm_packs_epi16(ascii, _mm_setzero_si128())) & 0xFF);
  // Lead byte 110xxxxx low, continuation 10xxxxxx high.
  const __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), _mm_set1_epi16(0xC0));
  const __m128i cont = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
  const __m128i two = _mm_or_si128(lead, _mm_slli_epi16(cont, 8));
  const __m128i lanes = _mm_blendv_epi8(two, v, ascii);
  const __m128i mask = load128(kTwoByte.shuffle[index].data());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lanes, mask));
  return out + kTwoByte.length[index];
}

// Four units below 0x10000 that are not surrogates, one per 32-bit lane.
OSTREL_SSE41 char* three_byte_lanes(__m128i u, char* out) noexcept {
  const __m128i ge80 = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7F));
  const __m128i ge800 = _mm_cmpgt_epi32(u, _mm_set1_epi32(0x7FF));
  const __m128i low6 = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi32(0x3F)), _mm_set1_epi32(0x80));
  const __m128i mid6 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), _mm_set1_epi32(0x3F)),
                                    _mm_set1_epi32(0x80));
  const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 6), _mm_set1_epi32(0xC0)),
                                   _mm_slli_epi32(low6, 8));
  const __m128i three =
      _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 12), _mm_set1_epi32(0xE0)),
                   _mm_or_si128(_mm_slli_epi32(mid6, 8), _mm_slli_epi32(low6, 16)));
  const __m128i lanes = _mm_blendv_epi8(_mm_blendv_epi8(u, two, ge80), three, ge800);
  const auto index =
      static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(ge80)) |
                            (_mm_movemask_ps(_mm_castsi128_ps(ge800)) << 4));
  const __m128i mask = load128(kThreeByte.shuffle[index].data());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lanes, mask));
  return out + kThreeByte.length[index];
}

// Eight units without surrogates.
OSTREL_SSE41 char* any_block(__m128i v, char* out) noexcept {
  if (_mm_testz_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))) != 0) {
    return two_byte_block(v, out);
  }
  out = three_byte_lanes(_mm_cvtepu16_epi32(v), out);
  return three_byte_lanes(_mm_cvtepu16_epi32(_mm_srli_si128(v, 8)), out);
}

OSTREL_SSE41 bool all_ascii128(__m128i v) noexcept {
  return _mm_testz_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))) != 0;
}

// Blocks of eight from unit `i` while the input and the room last.
OSTREL_SSE41 std::size_t sse41_blocks(const std::uint8_t* units, std::size_t i, std::size_t n,
                                      char*& out, const char* out_end) noexcept {
  while (n - i >= 8 && room(out, out_end) >= kSlack) {
    if (n - i >= 16) {
      const __m128i a = load128(units + 2 * i);
      const __m128i b = load128(units + 2 * i + 16);
      if (all_ascii128(_mm_or_si128(a, b))) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
        out += 16;
        i += 16;
        continue;
      }
    }
    const __m128i v = load128(units + 2 * i);
    if (has_surrogate128(v)) {
      i = one_by_one(units, i, i + 8, n, out);
    } else {
      out = any_block(v, out);
      i += 8;
    }
  }
  return i;
}

OSTREL_SSE41 char* sse41_convert(const std::uint8_t* units, std::size_t n, char* out,
                                 char* out_end) noexcept {
  const std::size_t i = sse41_blocks(units, 0, n, out, out_end);
  return scalar_convert(units + 2 * i, n - i, out, out_end);
}

// Bytes that eight units without surrogates take.
OSTREL_SSE41 std::size_t block_length(__m128i v) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lt80 =
      _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))), zero);
  const __m128i lt800 =
      _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))), zero);
  // Three bytes each, less one for every unit below 0x800 and one more for
  // every unit below 0x80: bit counts of the byte masks count each unit twice.
  const auto below = static_cast<unsigned>(_mm_movemask_epi8(lt80)) |
                     (static_cast<unsigned>(_mm_movemask_epi8(lt800)) << 16);
  return 24 - static_cast<std::size_t>(std::popcount(below)) / 2;
}

OSTREL_SSE41 std::size_t sse41_measure(const std::uint8_t* units, std::size_t n) noexcept {
  std::size_t length = 0;
  std::size_t i = 0;
  for (; n - i >= 8; i += 8) {
    const __m128i v = load128(units + 2 * i);
    length += has_surrogate128(v) ? scalar_measure_range(units, i, i + 8, n) : block_length(v);
  }
  return length + scalar_measure_range(units, i, n, n);
}

// ------------------------------------------------------------------ AVX2

OSTREL_AVX2 __m256i load256(const std::uint8_t* p) noexcept {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

OSTREL_AVX2 void store128(char* out, __m128i v) noexcept {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

// Sixteen units below 0x800, as two blocks of eight.
OSTREL_AVX2 char* two_byte_block256(__m256i v, char* out) noexcept {
  const __m256i ascii = _mm256_cmpeq_epi16(
      _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))), _mm256_setzero_si256());
  const auto bits = static_cast<unsigned>(
      ~_mm256_movemask_epi8(_mm256_packs_epi16(ascii, _mm256_setzero_si256())));
  const unsigned lo = bits & 0xFF;
  const unsigned hi = (bits >> 16) & 0xFF;
  const __m256i lead = _mm256_or_si256(_mm256_srli_epi16(v, 6), _mm256_set1_epi16(0xC0));
  const __m256i cont =
      _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80));
  const __m256i lanes =
      _mm256_blendv_epi8(_mm256_or_si256(lead, _mm256_slli_epi16(cont, 8)), v, ascii);
  const __m256i mask = _mm256_inserti128_si256(
      _mm256_castsi128_si256(load128(kTwoByte.shuffle[lo].data())),
      load128(kTwoByte.shuffle[hi].data()), 1);
  const __m256i packed = _mm256_shuffle_epi8(lanes, mask);
  store128(out, _mm256_castsi256_si128(packed));
  out += kTwoByte.length[lo];
  store128(out, _mm256_extracti128_si256(packed, 1));
  return out + kTwoByte.length[hi];
}

// Eight units without surrogates, one per 32-bit lane.
OSTREL_AVX2 char* three_byte_lanes256(__m256i u, char* out) noexcept {
  const __m256i ge80 = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(0x7F));
  const __m256i ge800 = _mm256_cmpgt_epi32(u, _mm256_set1_epi32(0x7FF));
  const __m256i low6 =
      _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi32(0x3F)), _mm256_set1_epi32(0x80));
  const __m256i mid6 = _mm256_or_si256(
      _mm256_and_si256(_mm256_srli_epi32(u, 6), _mm256_set1_epi32(0x3F)), _mm256_set1_epi32(0x80));
  const __m256i two =
      _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(u, 6), _mm256_set1_epi32(0xC0)),
                      _mm256_slli_epi32(low6, 8));
  const __m256i three =
      _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(u, 12), _mm256_set1_epi32(0xE0)),
                      _mm256_or_si256(_mm256_slli_epi32(mid6, 8), _mm256_slli_epi32(low6, 16)));
  const __m256i lanes = _mm256_blendv_epi8(_mm256_blendv_epi8(u, two, ge80), three, ge800);
  const auto m80 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ge80)));
  const auto m800 = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ge800)));
  const unsigned lo = (m80 & 0xF) | ((m800 & 0xF) << 4);
  const unsigned hi = (m80 >> 4) | ((m800 >> 4) << 4);
  const __m256i mask = _mm256_inserti128_si256(
      _mm256_castsi128_si256(load128(kThreeByte.shuffle[lo].data())),
      load128(kThreeByte.shuffle[hi].data()), 1);
  const __m256i packed = _mm256_shuffle_epi8(lanes, mask);
  store128(out, _mm256_castsi256_si128(packed));
  out += kThreeByte.length[lo];
  store128(out, _mm256_extracti128_si256(packed, 1));
  return out + kThreeByte.length[hi];
}

OSTREL_AVX2 bool has_surrogate256(__m256i v) noexcept {
  const __m256i s =
      _mm256_cmpeq_epi16(_mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))),
                         _mm256_set1_epi16(static_cast<short>(0xD800)));
  return _mm256_testz_si256(s, s) == 0;
}

OSTREL_AVX2 char* avx2_convert(const std::uint8_t* units, std::size_t n, char* out,
                               char* out_end) noexcept {
  std::size_t i = 0;
  while (n - i >= 16 && room(out, out_end) >= kSlack) {
    if (n - i >= 32) {
      const __m256i a = load256(units + 2 * i);
      const __m256i b = load256(units + 2 * i + 32);
      if (_mm256_testz_si256(_mm256_or_si256(a, b),
                             _mm256_set1_epi16(static_cast<short>(0xFF80))) != 0) {
        // The pack works within 128-bit halves; the permute puts the four
        // groups of eight back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
        out += 32;
        i += 32;
        continue;
      }
    }
    const __m256i v = load256(units + 2 * i);
    if (has_surrogate256(v)) {
      i = one_by_one(units, i, i + 16, n, out);
    } else if (_mm256_testz_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))) != 0) {
      out = two_byte_block256(v, out);
      i += 16;
    } else {
      out = three_byte_lanes256(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(v)), out);
      out = three_byte_lanes256(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(v, 1)), out);
      i += 16;
    }
  }
  i = sse41_blocks(units, i, n, out, out_end);
  return scalar_convert(units + 2 * i, n - i, out, out_end);
}

OSTREL_AVX2 std::size_t avx2_measure(const std::uint8_t* units, std::size_t n) noexcept {
  std::size_t length = 0;
  std::size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const __m256i v = load256(units + 2 * i);
    if (has_surrogate256(v)) {
      length += scalar_measure_range(units, i, i + 16, n);
      continue;
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lt80 = _mm256_cmpeq_epi16(
        _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80))), zero);
    const __m256i lt800 = _mm256_cmpeq_epi16(
        _mm256_and_si256(v, _mm256_set1_epi16(static_cast<short>(0xF800))), zero);
    const auto below = (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lt80))}) |
                       (std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(lt800))}
                        << 32);
    length += 48 - static_cast<std::size_t>(std::popcount(below)) / 2;
  }
  return length + sse41_measure(units + 2 * i, n - i);
}

}  // namespace

const Utf16Converter kSse41Converter{sse41_measure, sse41_convert};
const Utf16Converter kAvx2Converter{avx2_measure, avx2_convert};

}  // namespace ostrel_dat::detail

#endif
