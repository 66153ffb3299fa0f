/*
 * Implements a blocking HTTP/1.1 client over one socket: the constructor connects, send writes
 * every byte, and read parses one response at a time out of buffer_. Any bytes received past the
 * current response stay in buffer_ for the next read. fill and closed_by_server each poll up to
 * the timeout before a recv, so reads and the close check give up after that time. fetch combines
 * these for a single request on a new connection.
 */
#include "http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace ostrel_dat::serve_test {
namespace {

// ASCII-only lowering that does not depend on the locale, used for header names.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

}  // namespace

std::string HttpAnswer::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

HttpConnection::HttpConnection(std::uint16_t port, std::chrono::milliseconds timeout,
                               const std::string& address)
    : timeout_(timeout) {
  sockaddr_storage peer{};
  socklen_t length = 0;
  // Only IPv6 literals contain a colon, so its presence picks the address family.
  if (address.find(':') == std::string::npos) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(peer);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    length = sizeof v4;
    if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) != 1) {
      throw std::invalid_argument("not an address: " + address);
    }
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(peer);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    length = sizeof v6;
    if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) != 1) {
      throw std::invalid_argument("not an address: " + address);
    }
  }
  fd_ = ::socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), length) != 0) {
    // errno is saved first because close may change it.
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "connect");
  }
}

HttpConnection::~HttpConnection() { ::close(fd_); }

bool HttpConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A return of 0, or any error other than EINTR, ends the send as failed.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool HttpConnection::fill() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout_.count())) <= 0) return false;
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<HttpAnswer> HttpConnection::read(bool head) {
  std::size_t end;
  // Reads until the blank line that ends the head; a timeout or close inside fill gives nullopt.
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  HttpAnswer answer;
  const std::string head_text = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);
  std::size_t line_end = head_text.find("\r\n");
  const std::string status_line = head_text.substr(0, line_end);
  // Needs "HTTP/1.1 " plus three status digits, 12 characters in all. For example, "HTTP/1.1 404
  // Not Found" yields 404 from characters 9 to 11.
  if (status_line.size() < 12 || !status_line.starts_with("HTTP/1.1 ")) return std::nullopt;
  answer.status = std::stoi(status_line.substr(9, 3));
  // At the last line find returns npos and substr takes the rest of head_text. Lines without a
  // colon are skipped, and a repeated header keeps its last value.
  while (line_end != std::string::npos) {
    const std::size_t start = line_end + 2;
    line_end = head_text.find("\r\n", start);
    const std::string line = head_text.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ')
      value.erase(0, 1);
    answer.headers[lower(line.substr(0, colon))] = value;
  }
  // A HEAD answer may carry Content-Length but has no body, so its length is 0. Otherwise a
  // missing Content-Length makes the header empty, and stoull throws.
  const std::size_t length = head ? 0 : std::stoull(answer.header("content-length"));
  while (buffer_.size() < length) {
    if (!fill()) return std::nullopt;
  }
  // Bytes past the body stay in buffer_ for the next answer on the same connection.
  answer.body = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return answer;
}

bool HttpConnection::closed_by_server() {
  pollfd p{fd_, POLLIN, 0};
  // A timeout or poll error counts as not closed; if data arrives instead, it is discarded and the
  // result is false.
  if (::poll(&p, 1, static_cast<int>(timeout_.count())) <= 0) return false;
  char chunk[4096];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

std::string get_request(const std::string& target, const std::string& host,
                        const std::string& extra) {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}

std::optional<HttpAnswer> fetch(std::uint16_t port, const std::string& request) {
  HttpConnection connection(port);
  if (!connection.send(request)) return std::nullopt;
  // The request's own method decides whether a body is read.
  return connection.read(request.starts_with("HEAD "));
}

}  // namespace ostrel_dat::serve_test
