// Identifiers, offsets and flags in reprs: "0x" and eight upper-case
// hexadecimal digits, as the library's messages show them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ostrel_dat::python {

inline std::string hex32(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
  return text;
}

}  // namespace ostrel_dat::python
