/*
 * Implements the viewer's access checks. parse_bind_address turns a listen address into canonical
 * text with loopback and wildcard flags, and AccessGuard is built from that address's authority
 * once the port is known. For each request, host_allowed checks the Host header and
 * token_presented checks the token from the query or the cookie. session_cookie hands the token to
 * the browser. random_token draws 16 bytes from getrandom and gives them as hex, and cookie_value
 * picks one named value out of a Cookie header.
 */
#include "serve_guard.hpp"

#include <arpa/inet.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

// Takes as long for a wrong first character as for a wrong last one, so the
// token cannot be guessed one character at a time from response times.
bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // Timing reveals only whether the lengths differ, never which character differs.
  if (a.size() != b.size()) return false;
  // Every byte difference is ORed in, so the loop never stops early and any mismatch leaves this
  // non-zero.
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

// Strips spaces and tabs from both ends, so " a=b\t" becomes "a=b".
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

std::string BindAddress::authority(std::uint16_t port) const {
  // An IPv6 literal needs brackets to keep its colons apart from the port's: "::1" on 8080 gives
  // "[::1]:8080".
  return (ipv6 ? "[" + text + "]" : text) + ":" + std::to_string(port);
}

std::optional<BindAddress> parse_bind_address(std::string_view text) {
  const std::string address(text);
  BindAddress out;
  std::array<unsigned char, 16> bytes{};
  // The canonical form, which is what a browser puts in the Host header.
  std::array<char, INET6_ADDRSTRLEN> canonical{};
  // inet_pton returns 1 on success, and printing the bytes back through inet_ntop canonicalizes,
  // so "0:0:0:0:0:0:0:1" becomes "::1".
  if (::inet_pton(AF_INET, address.c_str(), bytes.data()) == 1) {
    out.text = ::inet_ntop(AF_INET, bytes.data(), canonical.data(), canonical.size());
    // Any 127.x.x.x counts as loopback.
    out.loopback = bytes[0] == 127;
    out.wildcard = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
    return out;
  }
  if (::inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1) {
    out.ipv6 = true;
    out.text = ::inet_ntop(AF_INET6, bytes.data(), canonical.data(), canonical.size());
    bool leading_zero = true;
    for (std::size_t i = 0; i < 15; ++i)
      leading_zero = leading_zero && bytes[i] == 0;
    out.loopback = leading_zero && bytes[15] == 1;
    out.wildcard = leading_zero && bytes[15] == 0;
    return out;
  }
  return std::nullopt;
}

AccessGuard::AccessGuard(std::string authority, std::uint16_t port, std::string token)
    : authority_(std::move(authority)),
      token_(std::move(token)),
      cookie_name_("ostrel_dat_token_" + std::to_string(port)) {
  // Browsers leave ":80" out of Host, so the portless form is kept as well; rfind skips the colons
  // inside brackets, and "[::1]:80" gives "[::1]".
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
  // An absent Host header arrives as empty text, which matches neither form.
  return same(host_header, authority_) ||
         (!authority_without_port_.empty() && same(host_header, authority_without_port_));
}

bool AccessGuard::token_presented(std::string_view query_token,
                                  std::string_view cookie_header) const {
  // A query token, when present, decides alone: a wrong one fails even if the cookie holds the
  // right token.
  if (!query_token.empty()) return equal_in_constant_time(query_token, token_);
  auto cookie = cookie_value(cookie_header, cookie_name_);
  return cookie && equal_in_constant_time(*cookie, token_);
}

std::string AccessGuard::session_cookie() const {
  return cookie_name_ + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

std::string random_token() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked, so it loops until all 16 are filled, retries on
  // EINTR and throws on any other error.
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

std::optional<std::string_view> cookie_value(std::string_view cookie_header,
                                             std::string_view name) {
  // Pairs are split on ';' and trimmed; a pair without '=' is skipped, and the first pair whose
  // name matches wins.
  while (!cookie_header.empty()) {
    const std::size_t end = cookie_header.find(';');
    std::string_view pair = trim_blanks(cookie_header.substr(0, end));
    // The last pair has no ';' after it, so the remaining text is emptied and the loop ends.
    cookie_header = end == std::string_view::npos ? std::string_view{}
                                                  : cookie_header.substr(end + 1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trim_blanks(pair.substr(0, equals)) == name) {
      // The returned view points into `cookie_header` and is valid only while that text lives.
      return trim_blanks(pair.substr(equals + 1));
    }
  }
  return std::nullopt;
}

}  // namespace ostrel_dat::cli
