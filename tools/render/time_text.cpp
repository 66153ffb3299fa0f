// Timestamps as text.
#include "time_text.hpp"

#include <ctime>

namespace ostrel_dat::render {

// gmtime_r converts in UTC regardless of the local time zone, so 0 gives "1970-01-01T00:00:00Z".
std::string iso_time(std::uint32_t timestamp) {
  const std::time_t t = timestamp;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace ostrel_dat::render
