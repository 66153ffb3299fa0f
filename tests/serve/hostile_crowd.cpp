/*
 * Keeps a set of loopback connections busy on a background thread: each one repeats a request,
 * stays silent, or sends a long request a byte at a time. Whenever the server ends a connection,
 * the thread opens it again and counts the close. The constructor starts the thread and sleeps
 * until ready_ is set, which happens once every first connect has been attempted. The destructor
 * requests a stop and joins, and the loop closes every socket on its way out. Each pass sends
 * whatever is due, then polls up to 20 ms for readable sockets.
 */
#include "hostile_crowd.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <vector>

namespace ostrel_dat::serve_test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Way { keep_alive, tokenless_api, idle, slow };

// A connection to 127.0.0.1, started and not waited for; -1 on failure.
int connect_to(std::uint16_t port) {
  // Non-blocking, so connect returns at once and the loop never waits on a single socket.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

struct HostileCrowd::Member {
  Way way = Way::idle;
  int fd = -1;
  Clock::time_point next_send{};
  std::size_t sent = 0;  // bytes of the slow request
};

HostileCrowd::HostileCrowd(std::uint16_t port, std::string host, std::size_t count)
    : port_(port), host_(std::move(host)), count_(count) {
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  while (!ready_)
    std::this_thread::sleep_for(10ms);
}

HostileCrowd::~HostileCrowd() {
  thread_.request_stop();
  thread_.join();
}

void HostileCrowd::run(std::stop_token stop) {
  const std::string page = "GET / HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
  const std::string api = "GET /api/info HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n";
  const std::string slow =
      "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Slow: " + std::string(4096, 'a') + "\r\n\r\n";
  std::vector<Member> members(count_);
  for (std::size_t i = 0; i < count_; ++i) {
    // Round robin over the four ways in enum order, so 8 members give two of each.
    members[i].way = static_cast<Way>(i % 4);
    members[i].fd = connect_to(port_);
  }
  ready_ = true;
  std::vector<pollfd> polled(count_);
  char scratch[65536];
  while (!stop.stop_requested()) {
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < count_; ++i) {
      Member& m = members[i];
      // A member whose connect failed is tried again on every pass.
      if (m.fd < 0) m.fd = connect_to(port_);
      if (m.fd >= 0 && m.way != Way::idle && now >= m.next_send) {
        std::string_view bytes;
        if (m.way == Way::keep_alive) bytes = page;
        if (m.way == Way::tokenless_api) bytes = api;
        // Slow members send one byte per turn and cycle through the request. At over 4,100 bytes
        // and one byte per 500 ms, a full send takes more than half an hour.
        if (m.way == Way::slow) bytes = std::string_view(slow).substr(m.sent++ % slow.size(), 1);
        (void)::send(m.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        m.next_send = now + (m.way == Way::slow ? 500ms : 1s);
      }
      // A member still at fd −1 gives a negative fd, which poll ignores and reports with revents
      // 0.
      polled[i] = pollfd{m.fd, POLLIN, 0};
    }
    // A timeout or a poll error goes straight to the next round of sends.
    if (::poll(polled.data(), polled.size(), 20) <= 0) continue;
    for (std::size_t i = 0; i < count_; ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      Member& m = members[i];
      const ssize_t n = ::recv(m.fd, scratch, sizeof scratch, MSG_DONTWAIT);
      // Received data is thrown away; end of stream, or any error besides EAGAIN and EINTR, counts
      // as a close by the server.
      if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
      // Closed by the server: straight back in, as an attacker would.
      ::close(m.fd);
      ++closed_;
      m.fd = connect_to(port_);
      // Reset so that a new slow connection starts its request from the first byte and sends at
      // once.
      m.sent = 0;
      m.next_send = {};
    }
  }
  for (Member& m : members) {
    if (m.fd >= 0) ::close(m.fd);
  }
}

}  // namespace ostrel_dat::serve_test
