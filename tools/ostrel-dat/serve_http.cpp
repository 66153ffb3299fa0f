#include "serve_http.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "serve_compare.hpp"
#include "serve_reply.hpp"
#include "web_assets.hpp"

namespace ostrel_dat::cli {
namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// More than the six connections a browser opens to one site, so that a
// connection kept alive never leaves the page waiting for a free worker.
constexpr std::size_t kWorkerThreads = 8;

// The page is the embedded files and nothing else: no inline script, no
// other origin, no framing. Texts from archives are inserted as text only,
// and this is the second line of defence should that ever slip.
const httplib::Headers& security_headers() {
  static const httplib::Headers headers{
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"X-Frame-Options", "DENY"},
      {"Referrer-Policy", "no-referrer"},
      {"Cross-Origin-Opener-Policy", "same-origin"},
      {"Cross-Origin-Resource-Policy", "same-origin"},
      // Archive contents stay out of the browser's disk cache.
      {"Cache-Control", "no-store"},
  };
  return headers;
}

// Errors the server raises before any handler runs.
std::string error_text(int status) {
  switch (status) {
    case 400:
      return "malformed request";
    case 404:
      return "not found";
    case 413:
      return "request body too large";
    case 414:
      return "request URI too long";
    case 416:
      return "range not satisfiable";
    default:
      return "request failed with HTTP status " + std::to_string(status);
  }
}

const WebAsset* find_asset(std::string_view path) {
  auto assets = web_assets();
  auto it = std::find_if(assets.begin(), assets.end(),
                         [&](const WebAsset& a) { return a.path == path; });
  return it == assets.end() ? nullptr : &*it;
}

void send_asset(Response& res, const WebAsset& asset) {
  res.set_content(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size(),
                  std::string(asset.content_type));
}

}  // namespace

ViewerServer::ViewerServer(const ServedArchives& archives) {
  server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server_.set_keep_alive_timeout(2);
  // The API takes no request bodies.
  server_.set_payload_max_length(64 * 1024);
  server_.set_default_headers(security_headers());
  server_.set_pre_routing_handler(
      [this](const Request& req, Response& res) { return check_access(req, res); });
  server_.set_error_handler(
      httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
        if (!res.body.empty()) return HandlerResponse::Unhandled;
        send_error(res, res.status, error_text(res.status));
        return HandlerResponse::Handled;
      }));
  server_.set_exception_handler([](const Request&, Response& res, std::exception_ptr error) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    send_error(res, 500, "internal error: " + what);
  });

  add_api_routes(server_, archives);
  add_compare_routes(server_, archives);
  server_.Get("/", [this](const Request& req, Response& res) {
    // Opened from the printed URL: from now on the page's own requests
    // carry the token in the cookie.
    if (req.has_param("token")) res.set_header("Set-Cookie", guard_->session_cookie());
    send_asset(res, *find_asset("/index.html"));
  });
  server_.Get("/api/.*", [](const Request&, Response& res) {
    send_error(res, 404, "no such API endpoint");
  });
  // Only the embedded files, looked up by exact path: nothing here ever
  // reaches the filesystem.
  server_.Get("/.*", [](const Request& req, Response& res) {
    if (const WebAsset* asset = find_asset(req.path)) {
      send_asset(res, *asset);
    } else {
      send_error(res, 404, "not found");
    }
  });
}

std::optional<std::string> ViewerServer::bind(const BindAddress& address, std::uint16_t port) {
  errno = 0;
  const int bound = port == 0 ? server_.bind_to_any_port(address.text)
                              : (server_.bind_to_port(address.text, port) ? port : -1);
  if (bound <= 0) {
    std::string message = "cannot listen on " + address.authority(port);
    if (errno != 0) message += ": " + std::string(std::strerror(errno));
    return message;
  }
  const auto actual = static_cast<std::uint16_t>(bound);
  authority_ = address.authority(actual);
  guard_.emplace(authority_, actual, random_token());
  return std::nullopt;
}

std::string ViewerServer::url() const {
  return "http://" + authority_ + "/?token=" + guard_->token();
}

void ViewerServer::run() { server_.listen_after_bind(); }

void ViewerServer::stop() { server_.stop(); }

HandlerResponse ViewerServer::check_access(const Request& req, Response& res) const {
  if (!guard_->host_allowed(req.get_header_value("Host"))) {
    send_error(res, 421, "this server answers only requests for " + authority_);
    return HandlerResponse::Handled;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    send_error(res, 405, "only GET requests are served");
    return HandlerResponse::Handled;
  }
  if (!guard_->token_presented(req.get_param_value("token"), req.get_header_value("Cookie"))) {
    send_error(res, 403,
               "missing or wrong token: open the URL that `ostrel-dat serve` printed");
    return HandlerResponse::Handled;
  }
  return HandlerResponse::Unhandled;
}

}  // namespace ostrel_dat::cli
