// The viewer's JSON API, under /api/. Identifiers in paths are hexadecimal;
// lists are paged with offset and limit; `archive=other` reads the second
// archive of `serve A B` instead of the first. Errors are {"error": ...}
// with 400 for a bad parameter, 404 for an unknown identifier, 416 for a
// range outside a file, 422 for a file that cannot be read as asked
// (damaged, or not a string table) and 503 with Retry-After while the
// server is too busy to take the request.
#pragma once

#include <chrono>
#include <memory>
#include <stop_token>
#include <string_view>

#include "ostrel_dat/ops/expansion_budget.hpp"
#include "http_message.hpp"
#include "serve_archive.hpp"

namespace ostrel_dat::cli {

struct ServedArchives {
  std::unique_ptr<ServedArchive> main;
  std::unique_ptr<ServedArchive> other;  // the second archive of `serve A B`, if any
  // File bytes being fetched and expanded at once, whatever the number of
  // clients.
  mutable ops::ExpansionBudget budget;
};

// One API request as a route sees it.
struct ApiCall {
  const HttpRequest& request;
  const QueryParams& params;
  std::string_view id;  // the path's last segment, for routes that take one
  std::stop_token stop;
};

// The archive a call names with `archive=`, or the error to answer.
std::expected<const ServedArchive*, HttpResponse> chosen_archive(const ServedArchives& archives,
                                                                 const ApiCall& call);

// 503 with Retry-After: the request may succeed if sent again shortly.
HttpResponse busy_response(std::string_view what);

// The routes that read files: /api/info, /api/files, /api/entry/ID,
// /api/file/ID and /api/strings/ID. Nothing for another path.
std::optional<HttpResponse> answer_file_route(const ServedArchives& archives,
                                              std::string_view path, const ApiCall& call);

}  // namespace ostrel_dat::cli
