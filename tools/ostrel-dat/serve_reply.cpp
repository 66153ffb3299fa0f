/*
 * send_error sets the status and wraps the message as {"error": message}, then hands it to
 * send_json, so every body, error or not, is serialized by dump_json.
 */
#include "serve_reply.hpp"

#include <string>

#include "json_output.hpp"

namespace ostrel_dat::cli {

void send_json(httplib::Response& res, const nlohmann::ordered_json& body) {
  res.set_content(dump_json(body), "application/json");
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
