// Why a search pattern is not a valid regular expression, said for the
// person who typed it: the viewer's page shows the API's message as it is.
#pragma once

#include <string>
#include <string_view>

namespace ostrel_dat::cli {

// `reason` is the regular expression library's message, such as
// "missing ): (a", its kind of fault followed by the part at fault.
std::string explain_pattern_error(std::string_view reason);

}  // namespace ostrel_dat::cli
