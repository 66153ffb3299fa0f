// The viewer's search over every string table (GET /api/search) and, with a
// second archive, its comparison (GET /api/diff), both through the engines
// of `ostrel-dat grep` and `ostrel-dat diff`.
#pragma once

#include <httplib.h>

#include "serve_api.hpp"

namespace ostrel_dat::cli {

// The archives must outlive the server.
void add_compare_routes(httplib::Server& server, const ServedArchives& archives);

}  // namespace ostrel_dat::cli
