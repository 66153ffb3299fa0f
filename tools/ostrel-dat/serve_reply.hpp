// How the viewer's server answers: JSON bodies, and errors as {"error": ...}
// with the status that says what went wrong.
#pragma once

#include <httplib.h>

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ostrel_dat::cli {

// Status left to the server (200, or 206 for a range), JSON with texts kept
// as UTF-8.
void send_json(httplib::Response& res, const nlohmann::ordered_json& body);

void send_error(httplib::Response& res, int status, std::string_view message);

// Answers 400 with a parameter's error and returns false, so handlers read
// `if (!ok(res, value)) return;`.
template <typename T>
bool ok(httplib::Response& res, const std::expected<T, std::string>& value) {
  if (value) return true;
  send_error(res, 400, value.error());
  return false;
}

// A query parameter's value, empty when absent.
std::string query_param(const httplib::Request& req, const char* name);

}  // namespace ostrel_dat::cli
