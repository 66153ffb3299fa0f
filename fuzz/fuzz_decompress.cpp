// Expansion of compressed payloads, against a plain byte-by-byte expander
// written straight from the format's rules: the library's fast paths must
// give the same bytes for every input, and never more than declared.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "ostrel_dat/decompress.hpp"
#include "support/reference_expander.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const auto expanded = ostrel_dat::decompress_lrs(input);
  FUZZ_CHECK(expanded == ostrel_dat::fixture::reference_expand(input));
  return 0;
}
