// Compression at both levels: every payload must expand back to exactly the
// input under the strict reading (nothing an encoder may not write), Best
// must never be larger than Fast, and a compressor kept from one input to the
// next must give the bytes a fresh one gives.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "ostrel_dat/compress.hpp"
#include "support/reference_expander.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ostrel_dat::CompressionLevel;
  static ostrel_dat::Compressor kept;
  static std::vector<std::uint8_t> reused;
  const std::span<const std::uint8_t> input(data, size);
  std::size_t sizes[2] = {};
  for (const CompressionLevel level : {CompressionLevel::Fast, CompressionLevel::Best}) {
    const auto payload = ostrel_dat::compress_lrs(input, level);
    FUZZ_CHECK(payload.has_value());
    const auto expanded = ostrel_dat::fixture::reference_expand_strict(*payload);
    FUZZ_CHECK(expanded.has_value());
    FUZZ_CHECK(std::ranges::equal(*expanded, input));
    FUZZ_CHECK(kept.compress_into(input, level, reused).has_value());
    FUZZ_CHECK(reused == *payload);
    sizes[level == CompressionLevel::Best] = payload->size();
  }
  FUZZ_CHECK(sizes[1] <= sizes[0]);
  return 0;
}
