// Escaping texts for terminals, TSV and CSV cells and PO files.
#include "ostrel_dat/ops/text_escape.hpp"

#include <cstdint>
#include <cstdio>

#include "ostrel_dat/utf8.hpp"
#include "word_scan.hpp"

namespace ostrel_dat::ops {
namespace {

void append_hex_byte(std::string& out, unsigned char byte) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", byte);
  out += buf;
}

bool is_c0_or_del(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// Escapes as quote_for_terminal does, without the quotes around; a double
// quote is escaped only for a text that will stand in quotes.
void append_escaped(std::string& out, std::string_view text, bool in_quotes = true) {
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text[0]);
    const std::size_t length = utf8_sequence_length(text);
    if (length == 0) {
      append_hex_byte(out, c);
      text.remove_prefix(1);
      continue;
    }
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
      // U+0080..U+009F: the C1 controls, which some terminals obey.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned char>(text[1]));
      out += buf;
    } else if ((c == '"' && in_quotes) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (length == 1 && is_c0_or_del(c)) {
      append_hex_byte(out, c);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
}

// Moves `at` back to the start of the UTF-8 sequence it falls in.
std::size_t sequence_start(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
    --at;
  return at;
}

}  // namespace

std::string quote_for_terminal(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  append_escaped(out, text);
  out += '"';
  return out;
}

std::string quote_marked(std::string_view text, std::size_t begin, std::size_t end,
                         std::string_view open, std::string_view close) {
  std::string out = "\"";
  out.reserve(text.size() + open.size() + close.size() + 2);
  append_escaped(out, text.substr(0, begin));
  out += open;
  append_escaped(out, text.substr(begin, end - begin));
  out += close;
  append_escaped(out, text.substr(end));
  out += '"';
  return out;
}

std::string brief(std::string_view text) {
  // Both ends are kept: a path's last part names the file.
  constexpr std::size_t kMax = 96;
  constexpr std::size_t kEnd = 40;
  std::string out;
  if (text.size() <= kMax) {
    append_escaped(out, text);
    return out;
  }
  append_escaped(out, text.substr(0, sequence_start(text, kMax - kEnd - 3)));
  out += "...";
  append_escaped(out, text.substr(sequence_start(text, text.size() - kEnd)));
  return out;
}

std::string quote_argument(std::string_view text) {
  // Appended rather than joined with operator+, on which g++ 12 at -O3 warns
  // falsely (-Wrestrict).
  std::string out = "'";
  out += brief(text);
  out += '\'';
  return out;
}

std::string escape_for_terminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

std::string escape_tsv_cell(std::string_view text) {
  std::string out;
  append_tsv_cell(out, text);
  return out;
}

void append_tsv_cell(std::string& out, std::string_view text) {
  // Runs that need no escape, the whole text as a rule, go in one append.
  using namespace word_scan;
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    while (i + 8 <= text.size()) {
      const std::uint64_t word = load(text.data() + i);
      if (has_below(word, 0x20) | has_byte(word, 0x7F) | has_byte(word, '\\')) break;
      i += 8;
    }
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '\\' && !is_c0_or_del(c)) continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        append_hex_byte(out, c);
    }
  }
  out.append(text, plain);
}

std::string csv_cell(std::string_view text) {
  std::string out;
  append_csv_cell(out, text);
  return out;
}

void append_csv_cell(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string po_string(std::string_view text) {
  // A line break that is not the last character starts a new quoted line.
  const std::size_t inner_break = text.find('\n');
  const bool multi_line = inner_break != std::string_view::npos && inner_break + 1 < text.size();
  std::string out = multi_line ? "\"\"\n\"" : "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        if (i + 1 < text.size()) out += "\"\n\"";
        break;
      default:
        if (is_c0_or_del(c)) {
          // Octal takes at most three digits, so a digit after it cannot
          // join the escape as it would a hexadecimal one.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace ostrel_dat::ops
