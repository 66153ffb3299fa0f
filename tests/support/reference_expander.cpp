// A plain transcription of the expansion, kept free of any cleverness. The
// lenient and the strict reading share the one loop; where the format says to
// stop or to clamp, the strict one reports instead.
#include "support/reference_expander.hpp"

#include <algorithm>

namespace ostrel_dat::fixture {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Expands into `output`; returns what a strict reading objects to, or an
// empty text. A lenient reading goes on past every objection the format
// allows, and stops where it says to stop.
std::string expand(std::span<const std::uint8_t> input, Bytes& output, bool strict) {
  if (input.size() < 4) {
    output.assign(input.begin(), input.end());
    return "no size header";
  }
  const std::uint32_t output_size = std::uint32_t{input[0]} | std::uint32_t{input[1]} << 8 |
                                    std::uint32_t{input[2]} << 16 | std::uint32_t{input[3]} << 24;
  const auto data = input.subspan(4);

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
      if (input_idx + 1 >= data.size()) return "copy token cut short";
      const std::uint8_t b1 = data[input_idx];
      const std::uint8_t b2 = data[input_idx + 1];
      input_idx += 2;
      const std::size_t offset = b1 | (std::size_t{b2} & 0xF0U) << 4;
      const std::size_t length = (b2 & 0x0FU) + 2;
      if (offset == 0) return "distance 0";
      if (output.empty()) return "copy before any output";
      if (strict && offset > output.size()) return "distance before the start";
      if (strict && output.size() + length > output_size) return "copy cut by the declared size";
      for (std::size_t i = 0; i < length; ++i) {
        if (output.size() >= output_size) break;
        const std::size_t copy_idx = offset > output.size() ? 0 : output.size() - offset;
        output.push_back(output[copy_idx]);
      }
    } else {
      if (input_idx >= data.size()) return "literal token cut short";
      output.push_back(data[input_idx++]);
    }
    control_bit = static_cast<std::uint8_t>(control_bit >> 1);
  }
  if (output.size() < output_size) return "fewer bytes than declared";
  if (input_idx != data.size()) return "input left over";
  return {};
}

}  // namespace

std::vector<std::uint8_t> reference_expand(std::span<const std::uint8_t> input) {
  Bytes output;
  expand(input, output, false);
  return output;
}

std::expected<std::vector<std::uint8_t>, std::string> reference_expand_strict(
    std::span<const std::uint8_t> input) {
  Bytes output;
  std::string objection = expand(input, output, true);
  if (!objection.empty()) return std::unexpected(std::move(objection));
  return output;
}

}  // namespace ostrel_dat::fixture
