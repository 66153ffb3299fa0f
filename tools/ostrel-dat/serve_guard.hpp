// Who may talk to the viewer. The server listens on one address only; a
// request must name that address in its Host header (a page of another site
// that rebinds its own DNS name to 127.0.0.1 still sends its own name) and
// must carry the session's random token, in the query or in the cookie the
// server sets when the page is first opened with it (other local users and
// other sites never see the token).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel_dat::cli {

// An IP address literal the viewer may listen on.
struct BindAddress {
  std::string text;  // canonical: "127.0.0.1", "::1"
  bool ipv6 = false;
  bool loopback = false;
  bool wildcard = false;  // 0.0.0.0 or ::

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
  // One cookie per port: cookies do not tell ports apart, and two viewers on
  // one machine must not overwrite each other's.
  const std::string& cookie_name() const noexcept { return cookie_name_; }

  bool host_allowed(std::string_view host_header) const;
  // `query_token` is the request's token parameter (empty when absent),
  // `cookie_header` its Cookie header.
  bool token_presented(std::string_view query_token, std::string_view cookie_header) const;

  // The Set-Cookie value that lets the page call the API without the token
  // in every URL: not readable by scripts, never sent from other sites.
  std::string session_cookie() const;

 private:
  std::string authority_;
  std::string authority_without_port_;  // also valid on port 80
  std::string token_;
  std::string cookie_name_;
};

// 128 bits from the kernel's random source, as 32 lower-case hex digits.
std::string random_token();

// The value of cookie `name` in a Cookie header, if present.
std::optional<std::string_view> cookie_value(std::string_view cookie_header, std::string_view name);

}  // namespace ostrel_dat::cli
