// Raw bytes on standard output, where standard output goes, and whether to
// colour it.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string_view>

#include "ostrel_dat/ops/string_export.hpp"

namespace ostrel_dat::cli {

bool stdout_is_terminal();
bool stderr_is_terminal();

// --color=WHEN, as grep and diff take it.
enum class ColorWhen { Auto, Always, Never };

// Whether standard output is coloured: Auto means on a terminal unless
// NO_COLOR is set (to anything but the empty string); an explicit Always
// still wins over NO_COLOR, as no-color.org asks.
bool color_wanted(ColorWhen when);

// Writes the bytes through std::cout; false when the stream has failed.
bool write_stdout(std::span<const std::uint8_t> bytes);

// An export's bytes into a stream (standard output).
class StreamSink final : public ops::ByteSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  void write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::ostream& out_;
};

}  // namespace ostrel_dat::cli
