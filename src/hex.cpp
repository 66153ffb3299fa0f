// Hexadecimal forms of numbers and bytes.
#include "ostrel_dat/hex.hpp"

namespace ostrel_dat {
namespace {

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

// `value` in hexadecimal, at least `width` digits. Written by hand: these
// name every row of an export, where snprintf was a noticeable share.
void append_hex(std::string& out, std::uint64_t value, int width, const char* digits) {
  char buf[16];
  int n = 16;
  do {
    buf[--n] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 16 - width)
    buf[--n] = '0';
  out.append(buf + n, static_cast<std::size_t>(16 - n));
}

}  // namespace

std::string hex8(std::uint64_t value) {
  std::string out;
  append_hex(out, value, 8, kUpper);
  return out;
}

std::string hex_id(std::uint64_t value) {
  std::string out = "0x";
  append_hex(out, value, 8, kUpper);
  return out;
}

void append_hex_id(std::string& out, std::uint64_t value) {
  out += "0x";
  append_hex(out, value, 8, kUpper);
}

std::string hex64(std::uint64_t value) {
  std::string out;
  append_hex(out, value, 16, kLower);
  return out;
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    out += kLower[b >> 4];
    out += kLower[b & 0xF];
  }
  return out;
}

}  // namespace ostrel_dat
