// The viewer: the HTTP server, the access rules in front of every route, the
// page's embedded files, and the JSON API, whose work runs on a small pool
// of worker threads apart from the connections' thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "http_server.hpp"
#include "serve_api.hpp"
#include "serve_compare.hpp"
#include "serve_guard.hpp"
#include "worker_pool.hpp"

namespace ostrel_dat::cli {

struct ViewerSettings {
  HttpLimits limits;
  std::chrono::milliseconds search_timeout{10'000};
};

class ViewerServer {
 public:
  // The archives must outlive the server.
  ViewerServer(const ServedArchives& archives, const ViewerSettings& settings);

  // Binds and listens on `address`; port 0 takes any free port. On failure
  // returns a message naming the address.
  std::optional<std::string> bind(const BindAddress& address, std::uint16_t port);

  // What to open in a browser: the address and port, and the token in the
  // fragment, which the browser keeps to itself.
  std::string url() const;

  // Serves until stop() is called from another thread; running work is
  // told to stop, and the queued work dropped.
  void run();
  void stop();

 private:
  void handle(HttpRequest request, std::stop_token stop, const Reply& reply);
  HttpResponse answer_api(const HttpRequest& request, const QueryParams& params,
                          std::stop_token stop);

  const ServedArchives& archives_;
  CompareRoutes compare_;
  std::string authority_;
  std::optional<AccessGuard> guard_;  // set by bind, once the port is known
  HttpServer http_;
  // Destroyed first: its threads post their answers to the server's loop.
  WorkerPool workers_;
};

}  // namespace ostrel_dat::cli
