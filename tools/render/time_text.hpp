// Entry timestamps as people read them. An entry stores seconds since 1970;
// text output shows them as ISO 8601 times in UTC, JSON keeps the number.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel_dat::render {

// "2008-07-30T12:34:56Z".
std::string iso_time(std::uint32_t timestamp);

}  // namespace ostrel_dat::render
