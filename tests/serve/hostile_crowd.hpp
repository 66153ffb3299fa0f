// Connections that hold a server's slots without its token, for the
// viewer's tests: kept open on a thread of their own, each in one of the
// ways a local attacker might, and opened again at once whenever the server
// closes one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace ostrel_dat::serve_test {

class HostileCrowd {
 public:
  // `count` connections to 127.0.0.1:port, in turn: kept alive with a page
  // request (GET /) every second; API requests without the token every
  // second; idle; sending a request one byte every half second. `host` is
  // what their Host headers say. Returns once every connection is open.
  HostileCrowd(std::uint16_t port, std::string host, std::size_t count);
  HostileCrowd(const HostileCrowd&) = delete;
  HostileCrowd& operator=(const HostileCrowd&) = delete;
  // Closes them all.
  ~HostileCrowd();

  // Connections the server has closed so far (each opened again).
  std::size_t closed_by_server() const { return closed_; }

 private:
  struct Member;
  void run(std::stop_token stop);

  std::uint16_t port_;
  std::string host_;
  std::size_t count_;
  std::atomic<std::size_t> closed_{0};
  std::atomic<bool> ready_{false};
  std::jthread thread_;
};

}  // namespace ostrel_dat::serve_test
