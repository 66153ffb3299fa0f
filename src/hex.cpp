// Hexadecimal forms of numbers and bytes.
#include "ostrel_dat/hex.hpp"

#include <cstdio>

namespace ostrel_dat {

std::string hex8(std::uint64_t value) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(value));
  return buf;
}

std::string hex_id(std::uint64_t value) {
  std::string out = "0x";
  out += hex8(value);
  return out;
}

std::string hex64(std::uint64_t value) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
  return buf;
}

std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

}  // namespace ostrel_dat
