// Compression of the viewer's JSON answers, where it pays: gzip at zlib's
// fastest level, for bodies large enough to gain, to clients that accept it.
// File bytes are sent as they are.
#pragma once

#include "http_message.hpp"

namespace ostrel_dat::cli {

// Compresses `response` in place when it is JSON of at least a few
// kilobytes and `request` accepts gzip, and says so in its headers.
void gzip_json_if_worth(const HttpRequest& request, HttpResponse& response);

}  // namespace ostrel_dat::cli
