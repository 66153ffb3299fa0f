// Layout of JSON documents, arrays and lines.
#include "json_output.hpp"

#include <string>

#include "ostrel_dat/hex.hpp"

namespace ostrel_dat::render {

std::string dump_json(const nlohmann::ordered_json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void write_json(std::ostream& out, const nlohmann::ordered_json& value) {
  out << dump_json(value, 2) << '\n';
}

void write_json_line(std::ostream& out, const nlohmann::ordered_json& value) {
  out << dump_json(value) << '\n';
}

void JsonArrayWriter::add(const nlohmann::ordered_json& element) {
  out_ << (empty_ ? "[\n  " : ",\n  ");
  empty_ = false;
  // Strings are dumped with their line breaks escaped, so every line break
  // in the text starts a line of the layout, which moves in by one level.
  const std::string text = dump_json(element, 2);
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    out_.write(text.data() + start, static_cast<std::streamsize>(nl + 1 - start));
    out_ << "  ";
    start = nl + 1;
  }
  out_.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

void JsonArrayWriter::finish() {
  out_ << (empty_ ? "[]\n" : "\n]\n");
}

void put_id(nlohmann::ordered_json& object, const char* name, std::uint32_t id) {
  object[name] = id;
  object[std::string(name) + "_hex"] = hex_id(id);
}

}  // namespace ostrel_dat::render
