/*
 * Prints JSON indented by two spaces with invalid UTF-8 replaced, and writes an identifier twice:
 * as a number and as format_file_id text.
 */
#include "json_output.hpp"

#include <string>

#include "file_id.hpp"

namespace ostrel_dat::cli {

void write_json(std::ostream& out, const nlohmann::ordered_json& value) {
  out << value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

void put_id(nlohmann::ordered_json& object, const char* name, std::uint32_t id) {
  object[name] = id;
  object[std::string(name) + "_hex"] = format_file_id(id);
}

}  // namespace ostrel_dat::cli
