// The UTF-16 to UTF-8 converters behind utf16.hpp: one scalar, and vector
// ones for x86-64. Each measures and writes; they differ only in speed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel_dat::detail {

// Room a vector path needs past the output it has written so far before it
// takes another block: its stores are full registers, wider than what they
// keep. Near the end of the room the paths finish one unit at a time.
inline constexpr std::size_t kUtf8Slack = 64;

struct Utf16Converter {
  // UTF-8 length of `n` code units.
  std::size_t (*measure)(const std::uint8_t* units, std::size_t n) noexcept;
  // Writes the UTF-8 form of `n` code units at `out` and returns its end.
  // REQUIRES: [out, out_end) can hold the whole UTF-8 form.
  char* (*convert)(const std::uint8_t* units, std::size_t n, char* out, char* out_end) noexcept;
};

// The converter the public functions use: the fastest this processor runs.
const Utf16Converter& converter_in_use() noexcept;

std::size_t scalar_measure(const std::uint8_t* units, std::size_t n) noexcept;
char* scalar_convert(const std::uint8_t* units, std::size_t n, char* out, char* out_end) noexcept;

// Scalar decoding of the character that starts at unit `i` of `n`: writes it
// and returns the index after it (past a whole surrogate pair).
std::size_t scalar_convert_one(const std::uint8_t* units, std::size_t i, std::size_t n,
                               char*& out) noexcept;
// Scalar measuring of units [i, end) of `n`, where `end` <= `n`; a pair that
// starts before `end` counts whole.
std::size_t scalar_measure_range(const std::uint8_t* units, std::size_t i, std::size_t end,
                                 std::size_t n) noexcept;

#if defined(__x86_64__)
extern const Utf16Converter kSse41Converter;
extern const Utf16Converter kAvx2Converter;
#endif

}  // namespace ostrel_dat::detail
