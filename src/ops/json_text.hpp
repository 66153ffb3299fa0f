// JSON written straight into a string, laid out byte for byte as the
// front ends' JSON library lays out the same document: compact ("a":1,"b":2)
// or indented by two spaces per level with ": " after a key, empty
// containers as [] and {}, UTF-8 kept as it is, the control characters
// escaped (\b \f \n \r \t by name, the others as \u00xx) and bytes that are
// not UTF-8 replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_dat::ops {

// Appends `text` as a JSON string, in its quotes.
void append_json_string(std::string& out, std::string_view text);

// The same for `text` known to be well-formed UTF-8 (decoded from UTF-16,
// say): with nothing to replace, only the bytes to escape are looked for.
void append_json_utf8(std::string& out, std::string_view text);

class JsonText {
 public:
  // `indent` 0 writes compactly; `depth` is the level the first value
  // stands at (its lines are indented that many levels).
  JsonText(std::string& out, int indent, int depth = 0) : out_(out), indent_(indent), depth_(depth) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // A member's name; its value comes next.
  void key(std::string_view name);

  void number(std::uint64_t value);
  void boolean(bool value);
  void string(std::string_view text);
  // Puts what goes before the next value (separator, line break, indent);
  // the caller then writes the value itself, at the current depth.
  void place_value() { place(); }

 private:
  void open(char bracket);
  void close(char bracket);
  // Before a value: the separator and line break its place needs.
  void place();
  void new_line();

  std::string& out_;
  const int indent_;
  int depth_;
  // Per open container: whether it holds a value yet.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

}  // namespace ostrel_dat::ops
