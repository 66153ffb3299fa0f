// The viewer's search over every string table (GET /api/search) and, with a
// second archive, its comparison (GET /api/diff), both through the engines
// of `ostrel-dat grep` and `ostrel-dat diff`. Both scan whole archives, so at
// most two run at once (a third request is answered 503), a search stops at
// its deadline and says its hits are partial, and both stop when their
// client goes away or the server stops. Results are kept: a search's hits in
// a small cache, the comparison for good, so that paging costs no new scan.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "serve_api.hpp"

namespace ostrel_dat::cli {

class CompareRoutes {
 public:
  // The archives must outlive the routes.
  CompareRoutes(const ServedArchives& archives, std::chrono::milliseconds search_timeout);
  CompareRoutes(const CompareRoutes&) = delete;
  CompareRoutes& operator=(const CompareRoutes&) = delete;
  ~CompareRoutes();

  // The answer for /api/search or /api/diff; nothing for another path.
  std::optional<HttpResponse> answer(std::string_view path, const ApiCall& call);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ostrel_dat::cli
