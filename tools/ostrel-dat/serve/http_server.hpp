// The viewer's HTTP/1.1 server, on Boost.Beast: one I/O thread reads every
// connection asynchronously, so a slow client holds no thread; each request
// is bounded in size and time before anything else looks at it, and then
// handed to a handler that answers when it is ready, from any thread.
// Requests on one connection are answered in the order they came. A refusal
// to a client that has not shown who it is ends its connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "http_message.hpp"
#include "serve_guard.hpp"

namespace ostrel_dat::cli {

struct HttpLimits {
  std::size_t request_line_bytes = 8 * 1024;  // longer: 414
  std::size_t header_bytes = 64 * 1024;       // request line and headers together; more: 431
  // From a request's first byte to its last header; then 408 and the
  // connection closes.
  std::chrono::milliseconds request_timeout{10'000};
  // A kept-alive connection with no request in this time is closed.
  std::chrono::milliseconds idle_timeout{15'000};
  // Sending one response.
  std::chrono::milliseconds write_timeout{30'000};
  // Connections of clients that have not shown who they are. One more
  // closes the one of them that came first, so that connections held open
  // lock no one out: a newcomer always gets in, and keeps its place until
  // this many have come after it.
  std::size_t max_connections = 256;
  // Connections on which a request showed who its client is (`Vouch`): kept
  // apart from the others, which never crowd them out. One that shows it
  // while this many are open stays among the others.
  std::size_t max_known_connections = 64;
};

// Whether a request shows that its client is the server's own user (the
// viewer's token). Called on the I/O thread before the handler; it must not
// block.
using Vouch = std::function<bool(const HttpRequest&)>;

// Sends the answer to one request; call it once, from any thread.
using Reply = std::function<void(HttpResponse)>;
// Called on the I/O thread for every request that passed the limits, with
// a token that is stopped when the client goes away or the server stops.
// It must not block: work goes elsewhere and answers through `reply`.
using RequestHandler = std::function<void(HttpRequest, std::stop_token, Reply)>;

class HttpServer {
 public:
  HttpServer(HttpLimits limits, Vouch vouch, RequestHandler handler);
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  ~HttpServer();

  // Binds `address` and listens with the system's backlog; port 0 takes any
  // free port. On failure returns a message naming the address.
  std::optional<std::string> listen(const BindAddress& address, std::uint16_t port);
  std::uint16_t port() const;

  // Serves until stop(), which may be called from any thread.
  void run();
  void stop();

  // The listener and the state its connections share.
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrel_dat::cli
