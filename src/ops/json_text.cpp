// Writing JSON text directly, in the front ends' layout.
#include "json_text.hpp"

#include <charconv>
#include <cstdint>

#include "ostrel_dat/utf8.hpp"
#include "word_scan.hpp"

namespace ostrel_dat::ops {
namespace {

// The escape of an ASCII character that cannot stand for itself in a
// JSON string: a control character, '"' or '\\'.
void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default: {
      constexpr char kDigits[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

bool needs_escape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// Bytes from the start of `text` that need no escape, eight at a time while
// eight remain; `high` also stops at bytes of 0x80 and above.
std::size_t plain_run(std::string_view text, bool high) {
  using namespace word_scan;
  std::size_t run = 0;
  while (run + 8 <= text.size()) {
    const std::uint64_t word = load(text.data() + run);
    if (has_below(word, 0x20) | has_byte(word, '"') | has_byte(word, '\\') |
        (high ? has_high(word) : 0))
      break;
    run += 8;
  }
  while (run < text.size()) {
    const auto c = static_cast<unsigned char>(text[run]);
    if (needs_escape(c) || (high && c >= 0x80)) break;
    ++run;
  }
  return run;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    // A run of characters that stand for themselves goes in one append.
    const std::size_t run = plain_run(text, true);
    if (run > 0) {
      out.append(text.substr(0, run));
      text.remove_prefix(run);
      continue;
    }
    const auto c = static_cast<unsigned char>(text[0]);
    if (c >= 0x80) {
      std::size_t bad = 1;
      const std::size_t length = utf8_sequence_length(text, &bad);
      if (length == 0) {
        out += "\xEF\xBF\xBD";
        text.remove_prefix(bad);
      } else {
        out.append(text.substr(0, length));
        text.remove_prefix(length);
      }
      continue;
    }
    append_escape(out, c);
    text.remove_prefix(1);
  }
  out += '"';
}

void append_json_utf8(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const std::size_t run = plain_run(text, false);
    out.append(text.substr(0, run));
    if (run == text.size()) break;
    append_escape(out, static_cast<unsigned char>(text[run]));
    text.remove_prefix(run + 1);
  }
  out += '"';
}

void JsonText::new_line() {
  out_ += '\n';
  out_.append(static_cast<std::size_t>(indent_ * depth_), ' ');
}

void JsonText::place() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_ += ',';
  filled_.back() = true;
  if (indent_ > 0) new_line();
}

void JsonText::open(char bracket) {
  place();
  out_ += bracket;
  filled_.push_back(false);
  ++depth_;
}

void JsonText::close(char bracket) {
  --depth_;
  // An empty container stays on its line: [] and {}.
  if (filled_.back() && indent_ > 0) new_line();
  filled_.pop_back();
  out_ += bracket;
}

void JsonText::key(std::string_view name) {
  place();
  append_json_string(out_, name);
  out_ += indent_ > 0 ? ": " : ":";
  after_key_ = true;
}

void JsonText::number(std::uint64_t value) {
  place();
  char digits[20];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_.append(digits, end);
}

void JsonText::boolean(bool value) {
  place();
  out_ += value ? "true" : "false";
}

void JsonText::string(std::string_view text) {
  place();
  append_json_string(out_, text);
}

}  // namespace ostrel_dat::ops
