// The viewer's JSON API, under /api/. Identifiers in paths are hexadecimal;
// lists are paged with offset and limit; errors are {"error": ...} with 400
// for a bad parameter, 404 for an unknown identifier, 422 for a file that
// cannot be read as asked (damaged, or not a string table).
#pragma once

#include <httplib.h>

#include <memory>

#include "expansion_budget.hpp"
#include "serve_archive.hpp"

namespace ostrel_dat::cli {

struct ServedArchives {
  std::unique_ptr<ServedArchive> main;
  std::unique_ptr<ServedArchive> other;  // the second archive of `serve A B`, if any
  // File bytes the request threads hold at once, from fetching until the
  // answer is sent, whatever the number of clients.
  mutable ExpansionBudget budget;
};

// The archives must outlive the server.
void add_api_routes(httplib::Server& server, const ServedArchives& archives);

}  // namespace ostrel_dat::cli
