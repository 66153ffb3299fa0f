// The content hash of a file: XXH3-64 of its expanded bytes. `ls --hash`
// shows it and `diff` compares it before comparing bytes, so a hash seen in
// one listing can be matched against another archive's.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace ostrel_dat::cli {

std::uint64_t content_hash(std::span<const std::uint8_t> bytes);

// Sixteen lower-case hexadecimal digits, as xxhsum prints XXH3-64.
std::string format_hash(std::uint64_t hash);

}  // namespace ostrel_dat::cli
