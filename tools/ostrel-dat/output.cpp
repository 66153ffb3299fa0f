/*
 * Reports whether standard output and error are terminals, decides colour from --color and
 * NO_COLOR, and writes raw bytes to standard output.
 */
#include "output.hpp"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

namespace ostrel_dat::cli {

bool stdout_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

bool stderr_is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

bool color_wanted(ColorWhen when) {
  if (when != ColorWhen::Auto) return when == ColorWhen::Always;
  const char* no_color = std::getenv("NO_COLOR");
  return stdout_is_terminal() && (no_color == nullptr || *no_color == '\0');
}

bool write_stdout(std::span<const std::uint8_t> bytes) {
  std::cout.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
  // Flushing here makes a failed write show in the stream state returned below.
  std::cout.flush();
  return static_cast<bool>(std::cout);
}

}  // namespace ostrel_dat::cli
