// UTF-16 text as stored in payloads (little-endian code units, no byte-order
// mark, no terminator) turned into UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ostrel_dat {

// Decodes bytes.size() / 2 code units (a trailing odd byte is ignored). Never
// fails: a surrogate pair becomes one character, and every unpaired surrogate
// becomes one U+FFFD. A code unit of 0 is an ordinary character. The result
// is allocated once, after its length has been measured.
std::string utf8_from_utf16le(std::span<const std::uint8_t> bytes);

}  // namespace ostrel_dat
