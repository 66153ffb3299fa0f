/*
 * Hashes bytes with XXH3-64 and prints the value as sixteen zero-padded lower-case hex digits.
 */
#include "content_hash.hpp"

#include <xxhash.h>

#include <cstdio>

namespace ostrel_dat::cli {

std::uint64_t content_hash(std::span<const std::uint8_t> bytes) {
  return XXH3_64bits(bytes.data(), bytes.size());
}

std::string format_hash(std::uint64_t hash) {
  // Room for sixteen digits and the terminating NUL.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(hash));
  return buf;
}

}  // namespace ostrel_dat::cli
