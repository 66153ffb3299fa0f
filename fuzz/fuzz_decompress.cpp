// Expansion of compressed payloads, against a plain byte-by-byte expander
// written straight from the format's rules: the library's fast paths must
// give the same bytes for every input, and never more than declared.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "ostrel_dat/decompress.hpp"

namespace {

std::vector<std::uint8_t> expand_plainly(std::span<const std::uint8_t> input) {
  if (input.size() < 4) return {input.begin(), input.end()};
  const std::uint32_t declared = std::uint32_t{input[0]} | std::uint32_t{input[1]} << 8 |
                                 std::uint32_t{input[2]} << 16 | std::uint32_t{input[3]} << 24;
  const auto in = input.subspan(4);
  std::vector<std::uint8_t> out;  // grows as bytes arrive: the declared size is not trusted
  std::size_t pos = 0;
  std::uint8_t control = 0;
  unsigned bit = 0;
  while (out.size() < declared && pos < in.size()) {
    if (bit == 0) {
      control = in[pos++];
      bit = 0x80;
    }
    if ((control & bit) != 0) {
      if (pos + 1 >= in.size()) break;
      const std::size_t offset = in[pos] | (std::size_t{in[pos + 1]} & 0xF0U) << 4;
      const std::size_t length = (in[pos + 1] & 0x0FU) + 2;
      pos += 2;
      if (offset == 0 || out.empty()) break;
      for (std::size_t k = 0; k < length && out.size() < declared; ++k) {
        const std::size_t from = offset > out.size() ? 0 : out.size() - offset;
        out.push_back(out[from]);
      }
    } else {
      if (pos >= in.size()) break;
      out.push_back(in[pos++]);
    }
    bit >>= 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const auto expanded = ostrel_dat::decompress_lrs(input);
  FUZZ_CHECK(expanded == expand_plainly(input));
  return 0;
}
