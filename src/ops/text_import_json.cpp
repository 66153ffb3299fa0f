// Reading translations from the JSON and JSON Lines exports, as a stream of
// parser events: no document is built, and each text keeps the line it
// stands on. JSON is an array of tables, each with "id" (or "id_hex") and
// "entries"; an entry has "key" (or "key_hex") and "strings", its texts by
// variant. A JSON Lines file has one entry per line, with "table" (or
// "table_hex") beside its own members. Other members are not read, and
// members may come in any order.
#include <algorithm>
#include <array>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "imported_text.hpp"
#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::ops::text_import {
namespace {

using Json = nlohmann::json;

// A character iterator that tells how far the parser has read, so that
// each event can be given the line it stands on.
class TrackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Every copy made from this one writes its position to the same `reached` pointer, so copies the
  // parser makes internally still report how far it has read.
  TrackedIterator(const char* at, const char** reached) : at_(at), reached_(reached) {}
  reference operator*() const { return *at_; }
  // Each advance stores the new position in the shared pointer. line() later counts newlines up to
  // that position.
  TrackedIterator& operator++() {
    *reached_ = ++at_;
    return *this;
  }
  TrackedIterator operator++(int) {
    TrackedIterator before = *this;
    ++*this;
    return before;
  }
  // Only positions are compared. The parse ends when the running iterator reaches the one built at
  // the end of the text.
  friend bool operator==(const TrackedIterator& a, const TrackedIterator& b) {
    return a.at_ == b.at_;
  }

 private:
  const char* at_;
  const char** reached_;
};

// An identifier given as a number, as hexadecimal text, or both.
struct IdMember {
  IdMember(std::string_view name_, std::string_view hex_name_) : name(name_), hex_name(hex_name_) {}

  std::string_view name;
  std::string_view hex_name;
  // Set only when a value has parsed; `seen` and `hex_seen` are set when the member name is met,
  // so a repeated name is refused even before its value is read.
  std::optional<std::uint32_t> number;
  std::optional<std::uint32_t> hex;
  bool seen = false;
  bool hex_seen = false;
};

// Document is the outer array of a JSON file. Skip marks a container that is read past unread.
// role() also answers Skip when no container is open.
enum class Role : std::uint8_t { Document, Table, Entries, Entry, Strings, Skip };

// One frame per open array or object, pushed by open() and popped by end_array and end_object.
struct Frame {
  Role role;
  std::size_t line;   // where it opens
  // When the object closes, every text from this index to the end of the output lies inside it and
  // gets its key or table filled in.
  std::size_t first;  // the first text read inside it, as an index of the output
};

// A SAX handler: each callback gets a value or container edge and returns false to stop the parse.
// The role of the innermost open container decides what a value means.
class JsonTexts final : public nlohmann::json_sax<Json> {
 public:
  JsonTexts(std::string_view text, std::size_t first_line, bool lines, std::uint32_t source,
            std::vector<ImportedText>& out)
      : text_(text),
        reached_(text.data()),
        counted_(text.data()),
        line_(first_line),
        lines_(lines),
        source_(source),
        out_(out) {}

  // Success needs both the parser's own result and no recorded fault.
  bool parse() {
    const TrackedIterator first(text_.data(), &reached_);
    const TrackedIterator last(text_.data() + text_.size(), &reached_);
    return Json::sax_parse(first, last, this) && !fault_;
  }

  // If the parse stopped without a fault being recorded, a general malformed fault is given at the
  // line reached.
  FileFault fault() && {
    return fault_.value_or(
        FileFault{TextImportErrorKind::Malformed, line(), "malformed JSON", std::nullopt});
  }

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  // The parser hands non-negative integers to number_unsigned, so only negative ones arrive here.
  bool number_integer(number_integer_t) override { return scalar("a negative number"); }
  // Integers too large for an unsigned 64-bit value also arrive as floats, hence the wording.
  bool number_float(number_float_t, const string_t&) override {
    return scalar("a fraction or a number too large");
  }
  bool binary(binary_t&) override { return scalar("binary data"); }

  // A number is taken only as the value of a plain identifier member ("id", "key" or "table").
  // Under a hex name or any other member it goes to scalar(), which refuses it where it is read
  // and ignores it elsewhere. For example, "id": 4294967296 is a BadAddress.
  bool number_unsigned(number_unsigned_t value) override {
    bool hex = false;
    IdMember* id = id_member(hex);
    if (id == nullptr || hex) return scalar("a number");
    if (value > 0xFFFFFFFF)
      return fail(TextImportErrorKind::BadAddress,
                  "\"" + std::string(id->name) + "\" beyond 4294967295 (0xFFFFFFFF)");
    id->number = static_cast<std::uint32_t>(value);
    return true;
  }

  bool string(string_t& value) override {
    // Each string in "strings" becomes one text, numbered 0, 1, 2… in order as its variant. Its
    // key and table are filled in later, when the enclosing entry or table closes.
    if (role() == Role::Strings) {
      ImportedText text;
      text.address.variant = variant_++;
      text.source = source_;
      text.line = line();
      text.text = std::move(value);
      out_.push_back(std::move(text));
      return true;
    }
    // Outside "strings", a string is accepted only as the value of a hex identifier member such as
    // "key_hex".
    bool hex = false;
    IdMember* id = id_member(hex);
    if (id == nullptr || !hex) return scalar("a string");
    id->hex = parse_hex_u32(value);
    if (!id->hex)
      return fail(TextImportErrorKind::BadAddress,
                  "malformed \"" + std::string(id->hex_name) + "\" \"" + brief(value) +
                      "\": expected 0x and up to eight hexadecimal digits");
    return true;
  }

  // Stores the member name so the next value callback knows what it belongs to. Only members that
  // are read may not repeat; unread members may appear any number of times.
  bool key(string_t& name) override {
    member_ = std::move(name);
    bool hex = false;
    bool* seen = nullptr;
    if (IdMember* id = id_member(hex)) {
      seen = hex ? &id->hex_seen : &id->seen;
    } else if (role() == Role::Table && member_ == "entries") {
      seen = &entries_seen_;
    } else if (role() == Role::Entry && member_ == "strings") {
      seen = &strings_seen_;
    }
    if (seen == nullptr) return true;
    if (*seen)
      return fail(TextImportErrorKind::Malformed,
                  "\"" + escape_for_terminal(member_) + "\" given twice in one object");
    *seen = true;
    return true;
  }

  bool start_object(std::size_t) override {
    const Role parent = role();
    // True for a top-level object in plain JSON, which is refused just below, and for an object
    // directly inside the document array, which is a table.
    if (frames_.empty() ? !lines_ : parent == Role::Document) {
      if (frames_.empty())
        return fail(TextImportErrorKind::Malformed, "expected an array of tables");
      table_ = IdMember("id", "id_hex");
      entries_seen_ = false;
      return open(Role::Table);
    }
    // A top-level object in JSON Lines, or an object inside "entries", is an entry. Its
    // identifiers are reset because only one entry is open at a time.
    if (frames_.empty() || parent == Role::Entries) {
      key_ = IdMember("key", "key_hex");
      entry_table_ = IdMember("table", "table_hex");
      strings_seen_ = false;
      return open(Role::Entry);
    }
    // An object as the value of a read member is refused. An object under an unread member, or
    // inside a skipped container, is opened as Skip so everything in it is passed over.
    if (parent == Role::Table || parent == Role::Entry) {
      if (!container_member("an object")) return false;
    }
    if (parent == Role::Strings) return scalar("an object");
    return open(Role::Skip);
  }

  // At top level an array is the document in plain JSON but is refused in JSON Lines, where each
  // line must be an entry object.
  bool start_array(std::size_t) override {
    const Role parent = role();
    if (frames_.empty()) {
      if (lines_) return fail(TextImportErrorKind::Malformed, "expected an object for an entry");
      return open(Role::Document);
    }
    if (parent == Role::Table && member_ == "entries") return open(Role::Entries);
    if (parent == Role::Entry && member_ == "strings") {
      // Variant numbering restarts at 0 for each entry's "strings".
      variant_ = 0;
      return open(Role::Strings);
    }
    if (parent == Role::Table || parent == Role::Entry) {
      if (!container_member("an array")) return false;
    }
    // Arrays directly inside the document, "entries" or "strings" are refused. Arrays under unread
    // members, or inside skipped containers, are skipped.
    if (parent != Role::Skip && parent != Role::Table && parent != Role::Entry)
      return scalar("an array");
    return open(Role::Skip);
  }

  // Arrays carry nothing to check when they close.
  bool end_array() override {
    frames_.pop_back();
    return true;
  }

  bool end_object() override {
    // Faults found here are given at the line where the object opened.
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame.role == Role::Entry) {
      if (!strings_seen_)
        return fail_at(frame.line, TextImportErrorKind::Malformed,
                       "expected a member \"strings\" in the entry");
      // An entry needs "strings" and a key. In JSON Lines it also needs its own table, since no
      // enclosing table object exists there.
      const auto key = resolve(key_, frame.line);
      if (!key) return false;
      std::optional<std::uint32_t> table;
      if (lines_) {
        table = resolve(entry_table_, frame.line);
        if (!table) return false;
      }
      // Stamps the texts read inside this entry. In plain JSON their table stays unset until the
      // enclosing table closes, which comes later because entries nest inside it.
      for (std::size_t i = frame.first; i < out_.size(); ++i) {
        out_[i].address.key = *key;
        if (table) out_[i].address.table = *table;
      }
    } else if (frame.role == Role::Table) {
      if (!entries_seen_)
        return fail_at(frame.line, TextImportErrorKind::Malformed,
                       "expected a member \"entries\" in the table");
      const auto table = resolve(table_, frame.line);
      if (!table) return false;
      // Covers the texts of every entry in this table's "entries".
      for (std::size_t i = frame.first; i < out_.size(); ++i)
        out_[i].address.table = *table;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 2:
    // syntax error ...": the place is given by our own line.
    std::string_view what = error.what();
    // When "column " is absent, the library's message is kept whole.
    if (const std::size_t place = what.find("column "); place != std::string_view::npos) {
      if (const std::size_t colon = what.find(": ", place); colon != std::string_view::npos)
        what.remove_prefix(colon + 2);
    }
    return fail(TextImportErrorKind::Malformed, "malformed JSON: " + escape_for_terminal(what));
  }

 private:
  // Callers that must tell the top level apart from a skipped container test frames_ themselves.
  Role role() const { return frames_.empty() ? Role::Skip : frames_.back().role; }

  std::size_t line() {
    line_ += static_cast<std::size_t>(std::count(counted_, reached_, '\n'));
    counted_ = reached_;
    return line_;
  }

  // Records the opening line for later faults and the output size so end_object knows which texts
  // fall inside.
  bool open(Role role) {
    frames_.push_back({role, line(), out_.size()});
    return true;
  }

  // The identifier member the current member is, if any: `hex` tells
  // whether it is the one that takes hexadecimal text.
  IdMember* id_member(bool& hex) {
    // A table reads only "id"/"id_hex". An entry reads "key"/"key_hex", and "table"/"table_hex"
    // only in JSON Lines. `hex` is meaningful only when a member is returned.
    std::array<IdMember*, 2> candidates{};
    if (role() == Role::Table) candidates[0] = &table_;
    if (role() == Role::Entry) candidates = {&key_, lines_ ? &entry_table_ : nullptr};
    for (IdMember* id : candidates) {
      if (id == nullptr) continue;
      hex = member_ == id->hex_name;
      if (hex || member_ == id->name) return id;
    }
    return nullptr;
  }

  // A container where a member that is read wants a scalar, or a container
  // of another kind: refused.
  bool container_member(std::string_view found) {
    bool hex = false;
    const bool wanted = id_member(hex) != nullptr ||
                        (role() == Role::Table && member_ == "entries") ||
                        (role() == Role::Entry && member_ == "strings");
    return !wanted || scalar(found);
  }

  // Decides the fate of a value that does not fit where it stands. It is ignored under an unread
  // member of a table or entry, or inside a skipped container. Everywhere else it fails with a
  // message naming what was found.
  bool scalar(std::string_view found) {
    const Role at = role();
    const std::string what(found);
    if (frames_.empty())
      return fail(
          TextImportErrorKind::Malformed,
          std::string(lines_ ? "expected an object for an entry" : "expected an array of tables") +
              ", found " + what);
    switch (at) {
      case Role::Document:
        return fail(TextImportErrorKind::Malformed,
                    "expected a table object in the array, found " + what);
      case Role::Entries:
        return fail(TextImportErrorKind::Malformed,
                    "expected an entry object in \"entries\", found " + what);
      case Role::Strings:
        return fail(TextImportErrorKind::Malformed,
                    "expected a string in \"strings\", found " + what);
      case Role::Table:
      case Role::Entry: {
        bool hex = false;
        if (const IdMember* id = id_member(hex))
          return fail(
              TextImportErrorKind::BadAddress,
              hex ? "expected a string for \"" + std::string(id->hex_name) + "\", found " + what
                  : "expected a number for \"" + std::string(id->name) + "\", found " + what);
        if (member_ == "entries" || member_ == "strings")
          return fail(TextImportErrorKind::Malformed,
                      "expected an array for \"" + member_ + "\", found " + what);
        return true;
      }
      case Role::Skip:
        break;
    }
    return true;
  }

  // At least one form must be given. If both are given they must agree. For example, "id": 16 with
  // "id_hex": "0x10" resolves to 16, while 16 with "0x11" fails.
  std::optional<std::uint32_t> resolve(const IdMember& id, std::size_t line) {
    const std::string names =
        "\"" + std::string(id.name) + "\" or \"" + std::string(id.hex_name) + "\"";
    if (!id.number && !id.hex) {
      fail_at(line, TextImportErrorKind::BadAddress, "expected a member " + names);
      return std::nullopt;
    }
    if (id.number && id.hex && *id.number != *id.hex) {
      fail_at(line, TextImportErrorKind::BadAddress,
              names.substr(0, id.name.size() + 2) + " and \"" + std::string(id.hex_name) +
                  "\" disagree");
      return std::nullopt;
    }
    return id.number ? id.number : id.hex;
  }

  bool fail(TextImportErrorKind kind, std::string message) {
    return fail_at(line(), kind, std::move(message));
  }

  // Only the first fault is kept. Returning false makes the parser stop at once.
  bool fail_at(std::size_t line, TextImportErrorKind kind, std::string message) {
    if (!fault_) fault_ = FileFault{kind, line, std::move(message), std::nullopt};
    return false;
  }

  std::string_view text_;
  // The furthest position the iterators have written, and the position up to which newlines are
  // already counted in line_.
  const char* reached_;
  const char* counted_;
  std::size_t line_;
  bool lines_;
  std::uint32_t source_;
  std::vector<ImportedText>& out_;

  std::vector<Frame> frames_;
  std::string member_;  // the member whose value comes next
  // The open table's and entry's members. Tables and entries do not nest
  // in themselves, so one of each is open at a time.
  IdMember table_{"id", "id_hex"};
  IdMember key_{"key", "key_hex"};
  IdMember entry_table_{"table", "table_hex"};
  bool entries_seen_ = false;
  bool strings_seen_ = false;
  // The variant number the next string in the current "strings" will get.
  std::uint32_t variant_ = 0;
  std::optional<FileFault> fault_;
};

bool blank(std::string_view line) {
  // True for an empty line as well.
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

}  // namespace

ReadResult read_json(std::string_view text, bool lines, std::uint32_t source,
                     std::vector<ImportedText>& out) {
  if (!lines) {
    JsonTexts reader(text, 1, false, source, out);
    if (!reader.parse()) return std::unexpected(std::move(reader).fault());
    return {};
  }
  LineSplitter splitter(text);
  std::string_view line;
  while (splitter.next(line)) {
    if (blank(line)) continue;
    JsonTexts reader(line, splitter.number(), true, source, out);
    if (!reader.parse()) return std::unexpected(std::move(reader).fault());
  }
  return {};
}

}  // namespace ostrel_dat::ops::text_import
