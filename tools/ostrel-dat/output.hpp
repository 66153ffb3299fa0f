// Raw bytes on standard output, where standard output goes, and whether to
// colour it.
#pragma once

#include <cstdint>
#include <span>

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

}  // namespace ostrel_dat::cli
