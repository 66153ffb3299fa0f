// The public conversions, the choice of path, and the scalar path. The scalar
// path takes runs of ASCII four code units at a time (one 64-bit load tells
// whether all four are below 0x80, and they narrow without per-unit branches)
// and everything else one character at a time.
#include "ostrel_dat/utf16.hpp"

#include "utf16_paths.hpp"

namespace ostrel_dat {
namespace detail {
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

const Utf16Converter kScalarConverter{scalar_measure, scalar_convert};

const Utf16Converter& converter(Utf16Path path) noexcept {
#if defined(__x86_64__)
  if (path == Utf16Path::Avx2) return kAvx2Converter;
  if (path == Utf16Path::Sse41) return kSse41Converter;
#endif
  (void)path;
  return kScalarConverter;
}

Utf16Path best_path() noexcept {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return Utf16Path::Avx2;
  if (__builtin_cpu_supports("sse4.1")) return Utf16Path::Sse41;
#endif
  return Utf16Path::Scalar;
}

const Utf16Converter& chosen() noexcept {
  static const Utf16Converter& in_use = converter(best_path());
  return in_use;
}

// Short texts, the usual kind, are converted once into a buffer on the stack
// with room for the vector paths and then copied out at their exact length;
// longer ones are measured first and written in place.
constexpr std::size_t kStackRoom = 1024;

std::string make_string(std::span<const std::uint8_t> bytes, const Utf16Converter& c) {
  const std::uint8_t* units = bytes.data();
  const std::size_t n = bytes.size() / 2;
  if (3 * n + kUtf8Slack <= kStackRoom) {
    char buffer[kStackRoom];
    const char* end = c.convert(units, n, buffer, buffer + kStackRoom);
    return std::string(buffer, static_cast<std::size_t>(end - buffer));
  }
  const std::size_t length = c.measure(units, n);
  std::string text;
  // The size handed to the callback may exceed `length` (some library
  // versions pass the grown capacity), so the exact length is returned.
  text.resize_and_overwrite(length, [&](char* out, std::size_t) noexcept {
    c.convert(units, n, out, out + length);
    return length;
  });
  return text;
}

void into_string(std::span<const std::uint8_t> bytes, std::string& out, const Utf16Converter& c) {
  const std::uint8_t* units = bytes.data();
  const std::size_t n = bytes.size() / 2;
  // Three bytes per unit is the most any text needs (a pair takes four for
  // two units); the slack lets the vector paths run to the end.
  const std::size_t room = 3 * n + kUtf8Slack;
  out.resize_and_overwrite(room, [&](char* p, std::size_t) noexcept {
    return static_cast<std::size_t>(c.convert(units, n, p, p + room) - p);
  });
}

}  // namespace

std::size_t scalar_convert_one(const std::uint8_t* units, std::size_t i, std::size_t n,
                               char*& out) noexcept {
  const std::uint32_t unit = load_unit(units + 2 * i);
  if ((unit & 0xF800U) != 0xD800U) {
    out = encode_utf8(unit, out);
    return i + 1;
  }
  if (is_high_surrogate(unit) && i + 1 < n) {
    const std::uint32_t next = load_unit(units + 2 * (i + 1));
    if (is_low_surrogate(next)) {
      out = encode_utf8(0x10000U + ((unit - 0xD800U) << 10) + (next - 0xDC00U), out);
      return i + 2;
    }
  }
  out = encode_utf8(0xFFFDU, out);
  return i + 1;
}

// Without branches: every unit counts as if it were a character of its own
// (an unpaired surrogate becomes the 3-byte U+FFFD), and each valid pair,
// 3 + 3 bytes that way, then gives back the 2 bytes it takes less as one
// 4-byte character.
std::size_t scalar_measure_range(const std::uint8_t* units, std::size_t i, std::size_t end,
                                 std::size_t n) noexcept {
  std::size_t length = 0;
  std::size_t pairs = 0;
  for (; i < end; ++i) {
    const std::uint32_t unit = load_unit(units + 2 * i);
    length += 1 + std::size_t{unit >= 0x80U} + std::size_t{unit >= 0x800U};
    if (i + 1 < n) {
      pairs +=
          std::size_t{is_high_surrogate(unit) && is_low_surrogate(load_unit(units + 2 * i + 2))};
    }
  }
  return length - 2 * pairs;
}

std::size_t scalar_measure(const std::uint8_t* units, std::size_t n) noexcept {
  std::size_t i = 0;
  while (n - i >= 4 && all_ascii(load_four_units(units + 2 * i)))
    i += 4;
  return i + scalar_measure_range(units, i, n, n);
}

char* scalar_convert(const std::uint8_t* units, std::size_t n, char* out,
                     char* /*out_end*/) noexcept {
  std::size_t i = 0;
  while (i < n) {
    if (n - i >= 4) {
      const std::uint64_t four = load_four_units(units + 2 * i);
      if (all_ascii(four)) {
        narrow_four(four, out);
        out += 4;
        i += 4;
        continue;
      }
    }
    i = scalar_convert_one(units, i, n, out);
  }
  return out;
}

bool utf16_path_available(Utf16Path path) noexcept {
  switch (path) {
    case Utf16Path::Scalar:
      return true;
    case Utf16Path::Sse41:
      return best_path() != Utf16Path::Scalar;
    case Utf16Path::Avx2:
      return best_path() == Utf16Path::Avx2;
  }
  return false;
}

const Utf16Converter& converter_in_use() noexcept {
  return chosen();
}

Utf16Path utf16_path_in_use() noexcept {
  return best_path();
}

std::string utf8_from_utf16le(std::span<const std::uint8_t> bytes, Utf16Path path) {
  return make_string(bytes, converter(path));
}

void utf8_from_utf16le(std::span<const std::uint8_t> bytes, std::string& out, Utf16Path path) {
  into_string(bytes, out, converter(path));
}

std::size_t utf8_length_of_utf16le(std::span<const std::uint8_t> bytes, Utf16Path path) noexcept {
  return converter(path).measure(bytes.data(), bytes.size() / 2);
}

}  // namespace detail

std::string utf8_from_utf16le(std::span<const std::uint8_t> bytes) {
  return detail::make_string(bytes, detail::chosen());
}

void utf8_from_utf16le(std::span<const std::uint8_t> bytes, std::string& out) {
  detail::into_string(bytes, out, detail::chosen());
}

std::size_t utf8_length_of_utf16le(std::span<const std::uint8_t> bytes) noexcept {
  return detail::chosen().measure(bytes.data(), bytes.size() / 2);
}

}  // namespace ostrel_dat
