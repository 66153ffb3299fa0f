// Who may talk to the viewer. The server listens on one address only; every
// request must name that address in its Host header (a page of another site
// that rebinds its own DNS name to 127.0.0.1 still sends its own name), and
// every API request must carry the session's random token in an
// `Authorization: Bearer` header. The page learns the token from the URL's
// fragment, which no browser sends to a server, and keeps it in storage
// scoped to this origin alone: no cookie, which would go to every port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel_dat::cli {

// An IP address literal the viewer may listen on, judged by what binding it
// reaches: an IPv4 address written as IPv6 (::ffff:a.b.c.d) is that IPv4
// address.
struct BindAddress {
  std::string text;  // canonical: "127.0.0.1", "::1", "::ffff:127.0.0.1"
  bool ipv6 = false;
  bool loopback = false;  // 127.0.0.0/8 or ::1
  bool wildcard = false;  // every address: 0.0.0.0 or ::

  // "127.0.0.1:8080", "[::1]:8080": the URL's authority and the Host header
  // every request must carry.
  std::string authority(std::uint16_t port) const;
};

// Nothing for text that is not an IPv4 or IPv6 address literal: names are
// refused rather than resolved, so the address is exactly what was asked for.
std::optional<BindAddress> parse_bind_address(std::string_view text);

class AccessGuard {
 public:
  AccessGuard(std::string authority, std::uint16_t port, std::string token);

  const std::string& token() const noexcept { return token_; }

  bool host_allowed(std::string_view host_header) const;
  // `authorization_header` is "Bearer TOKEN", compared in constant time.
  bool token_presented(std::string_view authorization_header) const;

 private:
  std::string authority_;
  std::string authority_without_port_;  // also valid on port 80
  std::string token_;
};

// 128 bits from the kernel's random source, as 32 lower-case hex digits.
std::string random_token();

}  // namespace ostrel_dat::cli
