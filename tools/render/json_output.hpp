// JSON as the tool and the viewer write it: pretty-printed documents, arrays
// written one element at a time, and JSON Lines; UTF-8 kept as is.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

namespace ostrel_dat::render {

// `value` as text, on one line (indent -1) or indented; texts that are not
// UTF-8 show U+FFFD rather than abort the output.
std::string dump_json(const nlohmann::ordered_json& value, int indent = -1);

// Writes `value` with two-space indentation and a final line break. Texts
// from the library are valid UTF-8; anything else would be replaced by
// U+FFFD rather than abort the output.
void write_json(std::ostream& out, const nlohmann::ordered_json& value);

// `value` on one line, then a line break: one record of JSON Lines.
void write_json_line(std::ostream& out, const nlohmann::ordered_json& value);

// An array laid out exactly as write_json lays out a whole one, written as
// its elements come, so that a long listing is never held in memory.
class JsonArrayWriter {
 public:
  explicit JsonArrayWriter(std::ostream& out) : out_(out) {}
  void add(const nlohmann::ordered_json& element);
  // Closes the array; an array without elements is written as [].
  void finish();

 private:
  std::ostream& out_;
  bool empty_ = true;
};

// {"id": 587202570, "id_hex": "0x2300000A"} style fields for an identifier.
void put_id(nlohmann::ordered_json& object, const char* name, std::uint32_t id);

}  // namespace ostrel_dat::render
