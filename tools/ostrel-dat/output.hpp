// Raw bytes on standard output and where standard output goes.
#pragma once

#include <cstdint>
#include <span>

namespace ostrel_dat::cli {

bool stdout_is_terminal();
bool stderr_is_terminal();

// Writes the bytes through std::cout; false when the stream has failed.
bool write_stdout(std::span<const std::uint8_t> bytes);

}  // namespace ostrel_dat::cli
