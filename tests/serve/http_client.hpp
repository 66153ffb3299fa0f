// A plain HTTP/1.1 client over a socket, for the viewer's tests: requests go
// out byte for byte as written (hostile ones too) and answers are read as
// they come, one after another on the same connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_dat::serve_test {

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  // The header's value, empty when absent.
  std::string header(const std::string& lower_name) const;
};

class HttpConnection {
 public:
  // Connects to 127.0.0.1:port (or `address`, IPv4 or IPv6); reads give up
  // after `timeout`.
  explicit HttpConnection(std::uint16_t port,
                          std::chrono::milliseconds timeout = std::chrono::seconds(60),
                          const std::string& address = "127.0.0.1");
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  ~HttpConnection();

  // False once the server has closed its end.
  bool send(std::string_view bytes);
  // The next answer; nothing when the connection closes (or times out)
  // first. `head` for the answer to a HEAD request, which has no body.
  std::optional<HttpAnswer> read(bool head = false);
  // True when the server has closed the connection: reading gives its end
  // (or a reset) before the timeout.
  bool closed_by_server();

 private:
  bool fill();  // reads more into buffer_; false at the end or on timeout

  int fd_ = -1;
  std::chrono::milliseconds timeout_;
  std::string buffer_;
};

// "GET target HTTP/1.1" with the Host header `host` and `extra` header lines
// (each ending in \r\n).
std::string get_request(const std::string& target, const std::string& host,
                        const std::string& extra = "");

// One request on a new connection, and its answer.
std::optional<HttpAnswer> fetch(std::uint16_t port, const std::string& request);

}  // namespace ostrel_dat::serve_test
