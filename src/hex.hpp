// Identifiers and offsets in messages: eight upper-case hexadecimal digits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ostrel_dat::detail {

// "2300000A": the form the fixed messages use after their own text.
inline std::string hex8(std::uint64_t value) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(value));
  return buf;
}

// "0x2300000A": offsets and values in the messages we add.
inline std::string hex(std::uint64_t value) {
  return "0x" + hex8(value);
}

}  // namespace ostrel_dat::detail
