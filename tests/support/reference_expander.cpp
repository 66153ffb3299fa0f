// A plain transcription of the expansion, kept free of any cleverness.
#include "support/reference_expander.hpp"

#include <algorithm>

namespace ostrel_dat::fixture {

std::vector<std::uint8_t> reference_expand(std::span<const std::uint8_t> input) {
  if (input.size() < 4) return {input.begin(), input.end()};
  const std::uint32_t output_size = std::uint32_t{input[0]} | std::uint32_t{input[1]} << 8 |
                                    std::uint32_t{input[2]} << 16 | std::uint32_t{input[3]} << 24;
  const auto data = input.subspan(4);

  std::vector<std::uint8_t> output;
  // A copy token makes at most 17 bytes from 2 input bytes.
  output.reserve(std::min<std::size_t>(output_size, (data.size() + 1) / 2 * 17));
  std::uint8_t control_byte = 0;
  std::uint8_t control_bit = 0;
  std::size_t input_idx = 0;
  while (output.size() < output_size && input_idx < data.size()) {
    if (control_bit == 0) {
      control_byte = data[input_idx++];
      control_bit = 0x80;
    }
    if ((control_byte & control_bit) != 0) {
      if (input_idx + 1 >= data.size()) break;
      const std::uint8_t b1 = data[input_idx];
      const std::uint8_t b2 = data[input_idx + 1];
      input_idx += 2;
      const std::size_t offset = b1 | (std::size_t{b2} & 0xF0U) << 4;
      const std::size_t length = (b2 & 0x0FU) + 2;
      if (offset == 0 || output.empty()) break;
      for (std::size_t i = 0; i < length; ++i) {
        if (output.size() >= output_size) break;
        const std::size_t copy_idx = offset > output.size() ? 0 : output.size() - offset;
        output.push_back(output[copy_idx]);
      }
    } else {
      if (input_idx >= data.size()) break;
      output.push_back(data[input_idx++]);
    }
    control_bit = static_cast<std::uint8_t>(control_bit >> 1);
  }
  return output;
}

}  // namespace ostrel_dat::fixture
