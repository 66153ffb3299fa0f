// UTF-16 to UTF-8 written the obvious way, one code unit at a time with the
// string grown as it goes: the oracle the library's converters are tested,
// fuzzed and benchmarked against.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ostrel_dat::fixture {

// Same contract as utf8_from_utf16le: pairs joined, every unpaired surrogate
// replaced by U+FFFD, a trailing odd byte ignored.
std::string plain_utf8_from_utf16le(std::span<const std::uint8_t> bytes);

}  // namespace ostrel_dat::fixture
