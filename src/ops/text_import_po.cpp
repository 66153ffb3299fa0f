// Reading translations from a gettext PO file: one message per variant, its
// msgctxt the variant's address. The file may have passed through gettext's
// own tools, which wrap long strings over several lines, write control
// characters raw or as escapes, and keep the header, comments, previous
// msgids (#|) and obsolete messages (#~).
#include <cctype>
#include <optional>
#include <string>

#include "imported_text.hpp"
#include "ostrel_dat/ops/text_escape.hpp"
#include "utf8_check.hpp"

namespace ostrel_dat::ops::text_import {
namespace {

FileFault malformed(std::size_t line, std::string message) {
  return {TextImportErrorKind::Malformed, line, std::move(message), std::nullopt};
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Removes leading spaces and tabs only.
std::string_view trim_front(std::string_view text) {
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  return text;
}

// Returns -1 for a character that is not a hexadecimal digit.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escape after a backslash at the start of `text`, appended to `out`;
// `text` is left after it. The escapes of C that gettext reads.
ReadResult unescape(std::string_view& text, std::string& out, std::size_t line) {
  // Reached when a backslash ends the line's text.
  if (text.empty())
    return std::unexpected(malformed(line, "expected an escape after the backslash"));
  const char c = text.front();
  text.remove_prefix(1);
  switch (c) {
    case 'n':
      out += '\n';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 'a':
      out += '\a';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'v':
      out += '\v';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '"':
      out += '"';
      return {};
    default:
      break;
  }
  // An octal escape takes up to three digits: \101 gives 'A'; \1234 gives \123 followed by a
  // literal '4'; \400 is 256 and is refused below.
  unsigned value = 0;
  if (c >= '0' && c <= '7') {
    value = static_cast<unsigned>(c - '0');
    for (int digits = 1; digits < 3 && !text.empty() && text.front() >= '0' && text.front() <= '7';
         ++digits) {
      value = value * 8 + static_cast<unsigned>(text.front() - '0');
      text.remove_prefix(1);
    }
  } else if (c == 'x') {
    // As in C, every hexadecimal digit that follows belongs to the escape.
    if (text.empty() || hex_digit(text.front()) < 0)
      return std::unexpected(malformed(line, "expected hexadecimal digits after \\x"));
    // Leading zeros are allowed, so \x0041 gives 'A'. Reading stops once the value passes one
    // byte: \x100 becomes 256 and is refused below, and no overflow can build up.
    while (!text.empty() && hex_digit(text.front()) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(text.front()));
      text.remove_prefix(1);
      if (value > 0xFF) break;
    }
  } else {
    return std::unexpected(malformed(
        line, "unknown escape \\" + escape_for_terminal(std::string(1, c)) +
                  " (known: \\n \\t \\r \\a \\b \\f \\v \\\\ \\\" and octal or \\x escapes)"));
  }
  if (value > 0xFF)
    return std::unexpected(malformed(line, "an escape beyond one byte (\\377 or \\xFF)"));
  out += static_cast<char>(value);
  return {};
}

// One or more quoted strings, the rest of a line, appended to `out` as
// their concatenation.
ReadResult append_strings(std::string_view text, std::string& out, std::size_t line) {
  // Adjacent strings join together, so "ab" "cd" gives abcd. Only blanks may stand between them.
  // Continuation lines are read through here into the current field.
  text = trim_front(text);
  if (text.empty() || text.front() != '"')
    return std::unexpected(malformed(line, "expected a string in double quotes"));
  while (!text.empty()) {
    if (text.front() != '"')
      return std::unexpected(malformed(line, "expected nothing but strings in double quotes"));
    text.remove_prefix(1);
    for (;;) {
      // Literal text is copied in runs up to the next quote or backslash.
      const std::size_t stop = text.find_first_of("\"\\");
      if (stop == std::string_view::npos)
        return std::unexpected(malformed(line, "expected a closing double quote"));
      out.append(text.substr(0, stop));
      const char c = text[stop];
      text.remove_prefix(stop + 1);
      if (c == '"') break;
      if (auto escaped = unescape(text, out, line); !escaped) return escaped;
    }
    text = trim_front(text);
  }
  return {};
}

// The field that a line holding only strings continues.
enum class Field : std::uint8_t { None, Context, Id, Str };

struct Message {
  std::size_t line = 0;  // of its first keyword
  bool fuzzy = false;
  std::optional<std::string> context;
  // Optional, so that an absent field can be told apart from an empty one.
  std::optional<std::string> id;
  std::optional<std::string> str;

  // A message opens with msgctxt or msgid; msgstr alone does not open one.
  bool started() const { return context || id; }
};

class PoReader {
 public:
  PoReader(std::uint32_t source, std::vector<ImportedText>& out) : source_(source), out_(out) {}

  ReadResult line(std::string_view text, std::size_t number) {
    text = trim_front(text);
    // Blank lines do not end a message. Messages end at the next keyword or comment, or at the end
    // of the file.
    if (text.empty()) return {};
    if (text.front() == '#') return comment(text);
    if (text.front() == '"') {
      std::string* target = field_target();
      if (target == nullptr)
        return std::unexpected(
            malformed(number, "a string outside a message: expected msgctxt, msgid or msgstr"));
      return append_strings(text, *target, number);
    }
    return keyword(text, number);
  }

  // Must be called after the last line so that the final message is handed on.
  ReadResult end() { return finish(); }

 private:
  ReadResult comment(std::string_view text) {
    // A comment after a complete message opens the next one.
    if (message_.str) {
      if (auto done = finish(); !done) return done;
    }
    // Obsolete entries are comment lines, so their keywords are never read as a message.
    if (text.starts_with("#~")) {
      // An obsolete message: its flags, above it, are not the next one's.
      fuzzy_ = false;
    } else if (text.starts_with("#,") && !message_.started()) {
      flags(text.substr(2));
    }
    return {};
  }

  // Flags are separated by commas and trimmed; only "fuzzy" is kept. For example, "#, fuzzy,
  // c-format" sets it.
  void flags(std::string_view text) {
    while (!text.empty()) {
      const std::size_t comma = text.find(',');
      std::string_view flag = trim_front(text.substr(0, comma));
      while (!flag.empty() && is_blank(flag.back()))
        flag.remove_suffix(1);
      if (flag == "fuzzy") fuzzy_ = true;
      if (comma == std::string_view::npos) break;
      text.remove_prefix(comma + 1);
    }
  }

  ReadResult keyword(std::string_view text, std::size_t number) {
    std::size_t length = 0;
    while (length < text.size() &&
           (std::isalpha(static_cast<unsigned char>(text[length])) || text[length] == '_'))
      ++length;
    const std::string_view word = text.substr(0, length);
    const std::string_view rest = text.substr(length);
    // Plural forms are refused before anything else, including msgstr[0].
    if (word == "msgid_plural" || (word == "msgstr" && rest.starts_with('[')))
      return std::unexpected(FileFault{TextImportErrorKind::PluralForms, number,
                                       "plural forms (" + std::string(word) +
                                           ") cannot be imported: each variant is one message",
                                       std::nullopt});
    // A word followed by anything other than a blank or a quote, such as "msgid:", is not taken as
    // a keyword and falls through to the final fault.
    if (!rest.empty() && !is_blank(rest.front()) && rest.front() != '"') length = 0;
    // A msgctxt after a complete message starts the next message. After a msgctxt or msgid that
    // has no msgstr yet, it is refused.
    if (word == "msgctxt" && length > 0) {
      if (message_.str) {
        if (auto done = finish(); !done) return done;
      } else if (message_.started()) {
        return std::unexpected(malformed(number, message_.id ? "expected msgstr before msgctxt"
                                                             : "expected msgid after msgctxt"));
      }
      start(number);
      field_ = Field::Context;
      message_.context.emplace();
      return append_strings(rest, *message_.context, number);
    }
    if (word == "msgid" && length > 0) {
      if (message_.str) {
        if (auto done = finish(); !done) return done;
      } else if (message_.id) {
        return std::unexpected(malformed(number, "expected msgstr before the next msgid"));
      }
      // After a msgctxt the message has already started at that keyword's line; only a bare msgid
      // starts it here.
      if (!message_.started()) start(number);
      field_ = Field::Id;
      message_.id.emplace();
      return append_strings(rest, *message_.id, number);
    }
    if (word == "msgstr" && length > 0) {
      // A second msgstr in one message is refused too.
      if (!message_.id || message_.str)
        return std::unexpected(malformed(number, "expected msgid before msgstr"));
      field_ = Field::Str;
      message_.str.emplace();
      return append_strings(rest, *message_.str, number);
    }
    return std::unexpected(malformed(
        number, "expected msgctxt, msgid, msgstr, a string in double quotes or a comment"));
  }

  // Moves the pending flags into the message so that they do not apply to the one after it.
  void start(std::size_t number) {
    message_.line = number;
    message_.fuzzy = fuzzy_;
    fuzzy_ = false;
  }

  // field_ is set only together with emplacing that field, and finish() resets it, so the
  // dereferenced optional is always engaged.
  std::string* field_target() {
    switch (field_) {
      case Field::Context:
        return &*message_.context;
      case Field::Id:
        return &*message_.id;
      case Field::Str:
        return &*message_.str;
      case Field::None:
        break;
    }
    return nullptr;
  }

  // Hands on the message read, if any, and clears it for the next.
  ReadResult finish() {
    // The message is cleared before any check, so the reader starts fresh whether or not this one
    // fails.
    Message message = std::move(message_);
    message_ = {};
    field_ = Field::None;
    if (!message.started()) return {};
    const std::size_t line = message.line;
    if (!message.id) return std::unexpected(malformed(line, "expected msgid after msgctxt"));
    if (!message.str) return std::unexpected(malformed(line, "expected msgstr after msgid"));
    // msgid and msgstr must each be entirely valid UTF-8.
    for (const std::string* text : {&*message.id, &*message.str}) {
      if (valid_utf8_prefix(*text) != text->size())
        return std::unexpected(FileFault{TextImportErrorKind::InvalidUtf8, line,
                                         "invalid UTF-8, made by escapes", std::nullopt});
    }
    if (!message.context) {
      // The header, with the file's metadata; no other message lacks one.
      if (message.id->empty()) return {};
      // A message with a non-empty msgid but no msgctxt cannot be placed.
      return std::unexpected(FileFault{TextImportErrorKind::BadAddress, line,
                                       "expected msgctxt \"0xTABLE/0xKEY/N\" before msgid",
                                       std::nullopt});
    }
    const auto address = parse_text_address(*message.context);
    if (!address)
      return std::unexpected(FileFault{
          TextImportErrorKind::BadAddress, line,
          "malformed msgctxt \"" + brief(*message.context) + "\": expected \"0xTABLE/0xKEY/N\"",
          std::nullopt});
    ImportedText text;
    text.address = *address;
    text.source = source_;
    text.line = line;
    // An empty msgstr offers no text. Otherwise the msgid travels with the text as its original,
    // and the fuzzy flag decides the kind of offer.
    if (message.str->empty()) {
      text.offer = Offer::Untranslated;
    } else {
      text.offer = message.fuzzy ? Offer::Fuzzy : Offer::Translation;
      text.text = std::move(*message.str);
      text.original = std::move(*message.id);
    }
    out_.push_back(std::move(text));
    return {};
  }

  std::uint32_t source_;
  std::vector<ImportedText>& out_;
  Message message_;
  Field field_ = Field::None;
  bool fuzzy_ = false;  // flags read for the next message
};

}  // namespace

// Lines are read in order and the first fault ends the read. end() then hands on the last message.
ReadResult read_po(std::string_view text, std::uint32_t source, std::vector<ImportedText>& out) {
  PoReader reader(source, out);
  LineSplitter lines(text);
  std::string_view line;
  while (lines.next(line)) {
    if (auto read = reader.line(line, lines.number()); !read) return read;
  }
  return reader.end();
}

}  // namespace ostrel_dat::ops::text_import
