// Whether bytes from outside (a file a user hands in) are well-formed UTF-8.
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrel_dat::ops {

// The length of the longest prefix of `text` that is well-formed UTF-8:
// text.size() when all of it is. Overlong forms, surrogates and code points
// above U+10FFFF are ill-formed.
std::size_t valid_utf8_prefix(std::string_view text) noexcept;

}  // namespace ostrel_dat::ops
