#include "serve_reply.hpp"

#include <string>

namespace ostrel_dat::cli {

void send_json(httplib::Response& res, const nlohmann::ordered_json& body) {
  // Archive texts are valid UTF-8 from the library; anything else becomes
  // U+FFFD rather than a failed response.
  res.set_content(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                  "application/json");
}

void send_error(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  nlohmann::ordered_json body;
  body["error"] = std::string(message);
  send_json(res, body);
}

std::string query_param(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

}  // namespace ostrel_dat::cli
