#include "viewer_server.hpp"

#include <algorithm>

#include "json_gzip.hpp"
#include "web_assets.hpp"

namespace ostrel_dat::cli {
namespace {

// Enough for the page's calls and two scans beside them; the machine's
// cores do the rest.
constexpr unsigned kWorkerThreads = 4;
constexpr std::size_t kQueuedRequests = 64;

const WebAsset* find_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  auto assets = web_assets();
  auto it = std::find_if(assets.begin(), assets.end(),
                         [&](const WebAsset& a) { return a.path == path; });
  return it == assets.end() ? nullptr : &*it;
}

HttpResponse asset_response(const WebAsset& asset) {
  HttpResponse response;
  response.content_type = std::string(asset.content_type);
  response.text.assign(reinterpret_cast<const char*>(asset.bytes.data()), asset.bytes.size());
  return response;
}

}  // namespace

ViewerServer::ViewerServer(const ServedArchives& archives, const ViewerSettings& settings)
    : archives_(archives),
      compare_(archives, settings.search_timeout),
      http_(settings.limits,
            [this](const HttpRequest& request) {
              return guard_->host_allowed(request.host) &&
                     guard_->token_presented(request.authorization);
            },
            [this](HttpRequest request, std::stop_token stop, Reply reply) {
              handle(std::move(request), std::move(stop), reply);
            }),
      workers_(kWorkerThreads, kQueuedRequests) {}

std::optional<std::string> ViewerServer::bind(const BindAddress& address, std::uint16_t port) {
  if (auto error = http_.listen(address, port)) return error;
  authority_ = address.authority(http_.port());
  guard_.emplace(authority_, http_.port(), random_token());
  return std::nullopt;
}

std::string ViewerServer::url() const { return "http://" + authority_ + "/#token=" + guard_->token(); }

void ViewerServer::run() { http_.run(); }

void ViewerServer::stop() { http_.stop(); }

// The one place every request passes: the address it names, its method and,
// for the API, its token. The page's files hold no archive data and need no
// token. The token counts only in the Authorization header: one in the query
// is refused and cookies are not read, so that it never rides in a URL or
// goes to another server on this host.
void ViewerServer::handle(HttpRequest request, std::stop_token stop, const Reply& reply) {
  if (!guard_->host_allowed(request.host)) {
    return reply(error_response(421, "this server answers only requests for " + authority_));
  }
  if (request.method != "GET" && request.method != "HEAD") {
    HttpResponse refused = error_response(405, "only GET and HEAD requests are served");
    refused.set_header("Allow", "GET, HEAD");
    return reply(std::move(refused));
  }
  if (!request.path.starts_with("/api/")) {
    const WebAsset* asset = find_asset(request.path);
    return reply(asset ? asset_response(*asset) : error_response(404, "not found"));
  }
  auto params = QueryParams::parse(request.query);
  if (!params) return reply(error_response(400, params.error()));
  if (params->has("token") || !guard_->token_presented(request.authorization)) {
    return reply(error_response(
        403, "missing or wrong token: send it as 'Authorization: Bearer TOKEN' (the token is in "
             "the URL that `ostrel-dat serve` printed), never in the URL or a cookie"));
  }
  const bool queued = workers_.try_submit(
      [this, request = std::move(request), params = std::move(*params), stop = std::move(stop),
       reply]() mutable {
        HttpResponse response = answer_api(request, params, stop);
        gzip_json_if_worth(request, response);
        reply(std::move(response));
      });
  if (!queued) reply(busy_response("the server is busy"));
}

HttpResponse ViewerServer::answer_api(const HttpRequest& request, const QueryParams& params,
                                      std::stop_token stop) {
  // "/api/NAME" or "/api/NAME/ID".
  std::string_view path = request.path;
  std::string_view id;
  if (const std::size_t slash = path.find('/', 5); slash != std::string_view::npos) {
    id = path.substr(slash + 1);
    path = path.substr(0, slash);
  }
  const ApiCall call{request, params, id, std::move(stop)};
  if (auto response = answer_file_route(archives_, path, call)) return std::move(*response);
  if (auto response = compare_.answer(path, call)) return std::move(*response);
  return error_response(404, "no such API endpoint");
}

}  // namespace ostrel_dat::cli
