#include "serve_guard.hpp"

#include <arpa/inet.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

// Takes as long for a wrong first character as for a wrong last one, so the
// token cannot be guessed one character at a time from response times.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

}  // namespace

std::string BindAddress::authority(std::uint16_t port) const {
  return (ipv6 ? "[" + text + "]" : text) + ":" + std::to_string(port);
}

std::optional<BindAddress> parse_bind_address(std::string_view text) {
  const std::string address(text);
  BindAddress out;
  std::array<unsigned char, 16> bytes{};
  // The canonical form, which is what a browser puts in the Host header.
  std::array<char, INET6_ADDRSTRLEN> canonical{};
  // An IPv4 address, or where an IPv4 address sits in an IPv6 one.
  const unsigned char* v4 = nullptr;
  if (::inet_pton(AF_INET, address.c_str(), bytes.data()) == 1) {
    out.text = ::inet_ntop(AF_INET, bytes.data(), canonical.data(), canonical.size());
    v4 = bytes.data();
  } else if (::inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1) {
    out.ipv6 = true;
    out.text = ::inet_ntop(AF_INET6, bytes.data(), canonical.data(), canonical.size());
    bool zeros = true;  // the first ten bytes
    for (std::size_t i = 0; i < 10; ++i)
      zeros = zeros && bytes[i] == 0;
    // A dual-stack socket bound to ::ffff:a.b.c.d listens on a.b.c.d.
    if (zeros && bytes[10] == 0xFF && bytes[11] == 0xFF) {
      v4 = bytes.data() + 12;
    } else {
      const bool high_zero = zeros && bytes[10] == 0 && bytes[11] == 0 && bytes[12] == 0 &&
                             bytes[13] == 0 && bytes[14] == 0;
      out.loopback = high_zero && bytes[15] == 1;
      out.wildcard = high_zero && bytes[15] == 0;
    }
  } else {
    return std::nullopt;
  }
  if (v4 != nullptr) {
    out.loopback = v4[0] == 127;
    out.wildcard = v4[0] == 0 && v4[1] == 0 && v4[2] == 0 && v4[3] == 0;
  }
  return out;
}

AccessGuard::AccessGuard(std::string authority, std::uint16_t port, std::string token)
    : authority_(std::move(authority)), token_(std::move(token)) {
  if (port == 80) authority_without_port_ = authority_.substr(0, authority_.rfind(':'));
}

bool AccessGuard::host_allowed(std::string_view host_header) const {
  // Host names compare without regard to case; an address literal has no
  // letters to fold but IPv6 hex digits, which the URL prints lower-case.
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  };
  return same(host_header, authority_) ||
         (!authority_without_port_.empty() && same(host_header, authority_without_port_));
}

bool AccessGuard::token_presented(std::string_view authorization_header) const {
  // The scheme's name is case-insensitive; the token is what follows it.
  constexpr std::string_view kScheme = "bearer ";
  if (authorization_header.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = authorization_header[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kScheme[i]) return false;
  }
  std::string_view presented = authorization_header.substr(kScheme.size());
  while (!presented.empty() && presented.front() == ' ') presented.remove_prefix(1);
  while (!presented.empty() && presented.back() == ' ') presented.remove_suffix(1);
  return equal_in_constant_time(presented, token_);
}

std::string random_token() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(n);
  }
  return hex_bytes(bytes);
}

}  // namespace ostrel_dat::cli
