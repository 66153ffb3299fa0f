// How the viewer's server answers: JSON bodies, and errors as {"error": ...}
// with the status that says what went wrong.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string_view>

namespace ostrel_dat::cli {

// Status left to the server (200, or 206 for a range), JSON with texts kept
// as UTF-8.
void send_json(httplib::Response& res, const nlohmann::ordered_json& body);

void send_error(httplib::Response& res, int status, std::string_view message);

}  // namespace ostrel_dat::cli
