// A request and a response as the viewer's routes see them, apart from the
// HTTP library: the request line and the few headers the viewer reads, and a
// body that is either text or a slice of file bytes held until it is sent.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel_dat::cli {

struct HttpRequest {
  std::string method;  // "GET", "HEAD", ...
  std::string path;    // the target up to '?', as sent
  std::string query;   // after '?', as sent
  std::string host;
  std::string authorization;
  std::vector<std::string> ranges;  // every Range field, as sent
  std::string accept_encoding;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body: `text`, or bytes [offset, offset + length) of `bytes`.
  std::string text;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  // Whatever must stay alive until the body is sent (a budget lease).
  std::shared_ptr<void> hold;
  bool close = false;  // end the connection after this response

  std::uint64_t body_size() const { return bytes ? length : text.size(); }
  void set_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
  }
};

// Status 200 and JSON with texts kept as UTF-8.
HttpResponse json_response(const nlohmann::ordered_json& body);

// {"error": message} with the status that says what went wrong.
HttpResponse error_response(int status, std::string_view message);

// The headers every response carries, whoever made it: the page is the
// embedded files and nothing else (no inline script, no other origin, no
// framing), and nothing is cached.
void add_security_headers(HttpResponse& response);

// The request's query parameters, decoded (percent escapes, '+' as space).
// The first of repeated names counts. Fails on a malformed escape.
class QueryParams {
 public:
  static std::expected<QueryParams, std::string> parse(std::string_view query);

  // The value, empty when absent.
  std::string get(std::string_view name) const;
  bool has(std::string_view name) const;

 private:
  std::vector<std::pair<std::string, std::string>> params_;
};

// Whether an Accept-Encoding header accepts gzip.
bool accepts_gzip(std::string_view accept_encoding);

}  // namespace ostrel_dat::cli
