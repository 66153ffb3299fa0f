/*
 * Builds JSON and error responses, stamps each response with the same security headers, splits and
 * percent-decodes query strings, and reads Accept-Encoding for gzip. Query pairs are kept in
 * arrival order, so lookups return the first of repeated names. Any pair that fails to decode
 * makes the whole query fail, rather than that pair being dropped.
 */
#include "http_message.hpp"

#include <algorithm>
#include <charconv>

#include "json_output.hpp"

namespace ostrel_dat::cli {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Form decoding: '+' becomes a space and %XY becomes the byte 0xXY; a '%' without two hex digits
// after it fails the whole text, as in "a%2" or "%zz".
std::optional<std::string> decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%') {
      unsigned value = 0;
      if (i + 2 >= text.size()) return std::nullopt;
      const char* begin = text.data() + i + 1;
      const auto [end, ec] = std::from_chars(begin, begin + 2, value, 16);
      if (ec != std::errc() || end != begin + 2) return std::nullopt;
      out.push_back(static_cast<char>(value));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// As in the Range unit check, only `text` is lowered, and texts of different lengths never match.
bool same_lower(std::string_view text, std::string_view lower) {
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
  });
}

}  // namespace

HttpResponse json_response(const nlohmann::ordered_json& body) {
  HttpResponse response;
  response.content_type = "application/json";
  response.text = render::dump_json(body);
  return response;
}

HttpResponse error_response(int status, std::string_view message) {
  nlohmann::ordered_json body;
  // The message becomes the body's only member, under the key "error".
  body["error"] = std::string(message);
  HttpResponse response = json_response(body);
  response.status = status;
  return response;
}

void add_security_headers(HttpResponse& response) {
  // set_header appends without checking for an existing name, so each call adds another copy of
  // these headers.
  response.set_header(
      "Content-Security-Policy",
      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
      "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("X-Frame-Options", "DENY");
  response.set_header("Referrer-Policy", "no-referrer");
  response.set_header("Cross-Origin-Opener-Policy", "same-origin");
  response.set_header("Cross-Origin-Resource-Policy", "same-origin");
  // Archive contents stay out of the browser's disk cache.
  response.set_header("Cache-Control", "no-store");
}

std::expected<QueryParams, std::string> QueryParams::parse(std::string_view query) {
  QueryParams out;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Empty pairs, as in "a=1&&b=2" or after a trailing '&', are skipped.
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    auto name = decoded(pair.substr(0, equals));
    // A name without '=' gets an empty value, so has() is true for it while get() returns empty.
    auto value = decoded(equals == std::string_view::npos ? std::string_view{}
                                                          : pair.substr(equals + 1));
    if (!name || !value) return std::unexpected("malformed percent escape in the query");
    out.params_.emplace_back(std::move(*name), std::move(*value));
  }
  return out;
}

std::string QueryParams::get(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    // Names compare exactly, case included, against the decoded name; the first match wins.
    if (key == name) return value;
  }
  return {};
}

bool QueryParams::has(std::string_view name) const {
  return std::any_of(params_.begin(), params_.end(),
                     [&](const auto& param) { return param.first == name; });
}

// An explicit gzip entry decides at once; otherwise a '*' entry decides, with the last one seen
// winning, and with neither present gzip is refused.
bool accepts_gzip(std::string_view accept_encoding) {
  bool star = false;
  while (!accept_encoding.empty()) {
    const std::size_t comma = accept_encoding.find(',');
    std::string_view item = accept_encoding.substr(0, comma);
    accept_encoding =
        comma == std::string_view::npos ? std::string_view{} : accept_encoding.substr(comma + 1);
    const std::size_t semicolon = item.find(';');
    const std::string_view coding = trim(item.substr(0, semicolon));
    // "q=0" (or 0.0, 0.000) refuses the coding; any other weight accepts it.
    bool refused = false;
    if (semicolon != std::string_view::npos) {
      const std::string_view param = trim(item.substr(semicolon + 1));
      if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
        const std::string_view weight = param.substr(2);
        // Only a weight made entirely of zeros and dots refuses, as in "q=0.0"; "q=0.5" or a bare
        // "q=" accepts.
        refused = !weight.empty() && weight.find_first_not_of("0.") == std::string_view::npos;
      }
    }
    if (same_lower(coding, "gzip")) return !refused;
    if (coding == "*") star = !refused;
  }
  return star;
}

}  // namespace ostrel_dat::cli
