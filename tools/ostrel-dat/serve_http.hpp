// The viewer's HTTP server: cpp-httplib on one loopback address (or one
// address given with --allow-remote), a small pool of worker threads, the
// access guard in front of every route, the page's embedded files and the
// JSON API behind it.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "serve_api.hpp"
#include "serve_guard.hpp"

namespace ostrel_dat::cli {

class ViewerServer {
 public:
  // The archives must outlive the server.
  explicit ViewerServer(const ServedArchives& archives);

  // Binds and listens on `address`; port 0 takes any free port. On failure
  // returns a message naming the address.
  std::optional<std::string> bind(const BindAddress& address, std::uint16_t port);

  // What to open in a browser: the address, the port and the token.
  std::string url() const;

  // Serves until stop() is called from another thread.
  void run();
  void stop();

 private:
  httplib::Server::HandlerResponse check_access(const httplib::Request& req,
                                                httplib::Response& res) const;

  httplib::Server server_;
  std::string authority_;
  std::optional<AccessGuard> guard_;  // set by bind, once the port is known
};

}  // namespace ostrel_dat::cli
