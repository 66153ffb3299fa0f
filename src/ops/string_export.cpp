// The writers of the strings formats.
#include "ostrel_dat/ops/string_export.hpp"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "json_text.hpp"
#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::ops {
namespace {

// Output gathered in a buffer and handed to the sink a piece at a time.
class BufferedWriter : public StringsWriter {
 public:
  explicit BufferedWriter(ByteSink& sink) : sink_(sink) { out_.reserve(kPiece + kPiece / 4); }

  void finish() override {
    end();
    flush();
  }

 protected:
  static constexpr std::size_t kPiece = 64 * 1024;

  // What the document needs after its last table.
  virtual void end() {}

  void flush_full() {
    if (out_.size() >= kPiece) flush();
  }

  std::string out_;

 private:
  void flush() {
    if (out_.empty()) return;
    sink_.write(out_);
    out_.clear();
  }

  ByteSink& sink_;
};

std::string joined_variables(const StringTableEntryView& entry) {
  std::string out;
  for (std::size_t i = 0; i < entry.num_variables(); ++i) {
    if (i > 0) out += ' ';
    out += hex_id(entry.variable(i));
  }
  return out;
}

class TextWriter : public BufferedWriter {
 public:
  using BufferedWriter::BufferedWriter;

  void table(std::uint32_t id, const StringTableView& table) override {
    if (!first_) out_ += '\n';
    first_ = false;
    const auto entries = table.latest_by_key();
    out_ += hex_id(id) + "  language " + std::to_string(table.language()) + "  " +
            std::to_string(entries.size()) + (entries.size() == 1 ? " entry" : " entries");
    if (table.id() != id) out_ += "  (the table names itself " + hex_id(table.id()) + ")";
    out_ += '\n';
    for (const StringTableEntryView* entry : entries) {
      out_ += "  " + hex_id(entry->key()) + "  data_id " + hex_id(entry->data_id());
      if (entry->num_variables() > 0) out_ += "  variables " + joined_variables(*entry);
      out_ += '\n';
      for (const Utf16Text& stored : entry->strings()) {
        stored.decode_into(text_);
        out_ += "    ";
        out_ += quote_for_terminal(text_);
        out_ += '\n';
        flush_full();
      }
    }
  }

 private:
  bool first_ = true;
  std::string text_;
};

// TSV and CSV: the same columns, one row per text; an entry without texts
// still gets a row, with the variant and text cells empty. The cells a
// table's rows share, and those an entry's rows share, are escaped once.
class RowWriter : public BufferedWriter {
 public:
  RowWriter(ByteSink& sink, bool csv) : BufferedWriter(sink), csv_(csv) {
    static constexpr std::string_view kColumns[] = {"table_id", "language", "key",      "data_id",
                                                    "variant",  "text",     "variables"};
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
      if (i > 0) out_ += separator();
      cell(out_, kColumns[i]);
    }
    end_row();
  }

  void table(std::uint32_t id, const StringTableView& table) override {
    table_cells_.clear();
    cell(table_cells_, hex_id(id));
    table_cells_ += separator();
    cell(table_cells_, std::to_string(table.language()));
    table_cells_ += separator();
    for (const StringTableEntryView* entry : table.latest_by_key()) {
      entry_cells_ = table_cells_;
      cell(entry_cells_, hex_id(entry->key()));
      entry_cells_ += separator();
      cell(entry_cells_, hex_id(entry->data_id()));
      entry_cells_ += separator();
      variables_.clear();
      cell(variables_, joined_variables(*entry));
      if (entry->strings().empty()) {
        out_ += entry_cells_;
        out_ += separator();
        out_ += separator();
        out_ += variables_;
        end_row();
      }
      std::size_t variant = 0;
      for (const Utf16Text& stored : entry->strings()) {
        out_ += entry_cells_;
        out_ += std::to_string(variant++);
        out_ += separator();
        stored.decode_into(text_);
        cell(out_, text_);
        out_ += separator();
        out_ += variables_;
        end_row();
      }
    }
  }

 private:
  char separator() const { return csv_ ? ',' : '\t'; }

  void cell(std::string& out, std::string_view text) const {
    if (csv_) {
      append_csv_cell(out, text);
    } else {
      append_tsv_cell(out, text);
    }
  }

  void end_row() {
    out_ += csv_ ? "\r\n" : "\n";
    flush_full();
  }

  bool csv_;
  std::string table_cells_;
  std::string entry_cells_;
  std::string variables_;
  std::string text_;
};

void append_number(std::string& out, std::uint64_t value) {
  char digits[20];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The members of one entry, in the order both JSON formats give them, and
// the entry's closing brace, written directly: only the texts go through
// the JSON escaper, and everything between two values is one string made
// once. Compact for an empty `indent`; else each member on a line of its
// own that starts with `indent` (a line break and spaces), array elements
// one level (two spaces) further in, and the brace one level back: the
// layout JsonText gives. `after_members` tells that members come before
// them on the same object.
class EntryLayout {
 public:
  EntryLayout(std::string_view indent, bool after_members) {
    const bool pretty = !indent.empty();
    auto name = [&](std::string_view member) {
      return std::string(indent) + '"' + std::string(member) + (pretty ? "\": " : "\":");
    };
    key_ = (after_members ? "," : "") + name("key");
    key_hex_ = ',' + name("key_hex") + '"';
    data_id_ = "\"," + name("data_id");
    data_id_hex_ = ',' + name("data_id_hex") + '"';
    strings_ = "\"," + name("strings") + '[';
    first_element_ = pretty ? std::string(indent) + "  " : "";
    next_element_ = ',' + first_element_;
    close_filled_ = std::string(indent) + ']';
    variables_ = ',' + name("variables") + '[';
    packing_ = ',' + name("var_name_table_worth_packing");
    close_ = pretty ? std::string(indent.substr(0, indent.size() - 2)) + '}' : "}";
  }

  void append(std::string& out, const StringTableEntryView& entry, std::string& text) const {
    out += key_;
    append_number(out, entry.key());
    out += key_hex_;
    append_hex_id(out, entry.key());
    out += data_id_;
    append_number(out, entry.data_id());
    out += data_id_hex_;
    append_hex_id(out, entry.data_id());
    out += strings_;
    bool filled = false;
    for (const Utf16Text& stored : entry.strings()) {
      out += filled ? next_element_ : first_element_;
      filled = true;
      stored.decode_into(text);
      append_json_utf8(out, text);
    }
    out += filled ? std::string_view(close_filled_) : "]";
    out += variables_;
    for (std::size_t i = 0; i < entry.num_variables(); ++i) {
      out += i > 0 ? next_element_ : first_element_;
      append_number(out, entry.variable(i));
    }
    out += entry.num_variables() > 0 ? std::string_view(close_filled_) : "]";
    out += packing_;
    out += entry.is_var_name_table_worth_packing() ? "true" : "false";
    out += close_;
  }

 private:
  std::string key_, key_hex_, data_id_, data_id_hex_, strings_;
  std::string first_element_, next_element_, close_filled_;
  std::string variables_, packing_, close_;
};

// One array, written as its tables come.
class JsonWriter : public BufferedWriter {
 public:
  explicit JsonWriter(ByteSink& sink) : BufferedWriter(sink), json_(out_, 2) {
    json_.begin_array();
  }

  void table(std::uint32_t id, const StringTableView& table) override {
    json_.begin_object();
    json_.key("id");
    json_.number(id);
    json_.key("id_hex");
    json_.string(hex_id(id));
    if (table.id() != id) {
      json_.key("stored_id");
      json_.number(table.id());
      json_.key("stored_id_hex");
      json_.string(hex_id(table.id()));
    }
    json_.key("language");
    json_.number(table.language());
    json_.key("entries");
    json_.begin_array();
    for (const StringTableEntryView* entry : table.latest_by_key()) {
      json_.place_value();
      out_ += '{';
      entry_.append(out_, *entry, text_);
      flush_full();
    }
    json_.end_array();
    json_.end_object();
  }

 private:
  void end() override {
    json_.end_array();
    out_ += '\n';
  }

  // An entry's members stand four levels deep: in the document's array, a
  // table's object, its "entries" array, the entry's object.
  const EntryLayout entry_{"\n        ", false};
  JsonText json_;
  std::string text_;
};

// Lines of one entry each: the members before the entry's own are the same
// for a whole table, so they are written once per table.
class JsonLinesWriter : public BufferedWriter {
 public:
  using BufferedWriter::BufferedWriter;

  void table(std::uint32_t id, const StringTableView& table) override {
    line_start_ = "{\"table\":";
    append_number(line_start_, id);
    line_start_ += ",\"table_hex\":\"" + hex_id(id) + "\",\"language\":";
    append_number(line_start_, table.language());
    for (const StringTableEntryView* entry : table.latest_by_key()) {
      out_ += line_start_;
      entry_.append(out_, *entry, text_);
      out_ += '\n';
      flush_full();
    }
  }

 private:
  const EntryLayout entry_{{}, true};
  std::string line_start_;
  std::string text_;
};

// The first character of `text` that a PO file cannot carry, or nothing.
// msgfmt rejects U+0004 (it separates context from msgid in a compiled
// catalogue) and cuts a message at U+0000 without a word; every other
// character survives msgfmt --check and a compiled catalogue.
std::optional<char> po_unfit(std::string_view text) {
  const std::size_t at = text.find_first_of(std::string_view("\0\x04", 2));
  if (at == std::string_view::npos) return std::nullopt;
  return text[at];
}

// A template (.pot): every msgstr is empty. The context "0xTABLE/0xKEY/N"
// makes each message unique, so equal texts under different keys stay
// separate messages, as a translator of the archive needs them.
class PoWriter : public BufferedWriter {
 public:
  PoWriter(ByteSink& sink, std::string_view source) : BufferedWriter(sink) {
    const std::string name(source);
    out_ += "# Texts of the string tables of " + name + ".\n";
    out_ +=
        "#, fuzzy\n"
        "msgid \"\"\n"
        "msgstr \"\"\n";
    out_ += po_string("Project-Id-Version: " + name + "\n") + '\n';
    out_ +=
        "\"Report-Msgid-Bugs-To: \\n\"\n"
        "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
        "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
        "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
        "\"Language: \\n\"\n"
        "\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n";
  }

  void table(std::uint32_t id, const StringTableView& table) override {
    for (const StringTableEntryView* entry : table.latest_by_key()) {
      const std::string context = hex_id(id) + '/' + hex_id(entry->key()) + '/';
      const std::string variables = joined_variables(*entry);
      std::size_t variant = 0;
      for (const Utf16Text& stored : entry->strings()) {
        out_ += '\n';
        stored.decode_into(text_);
        const std::string address = context + std::to_string(variant++);
        if (const auto unfit = po_unfit(text_)) {
          // A translator comment, which a reader of the file sees where
          // the message would be.
          char code[8];
          std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned char>(*unfit));
          out_ += "# " + address + " left out: its text holds " + code +
                  ", which a PO file cannot carry\n";
          ++left_out_;
          continue;
        }
        if (!variables.empty()) out_ += "#. variables " + variables + '\n';
        out_ += "msgctxt \"" + address + "\"\n";
        out_ += "msgid " + po_string(text_) + '\n';
        out_ += "msgstr \"\"\n";
        flush_full();
      }
    }
  }

  std::size_t left_out() const override { return left_out_; }

 private:
  std::string text_;
  std::size_t left_out_ = 0;
};

}  // namespace

std::unique_ptr<StringsWriter> make_strings_writer(StringsFormat format, ByteSink& sink,
                                                   std::string_view source_name) {
  switch (format) {
    case StringsFormat::Text:
      return std::make_unique<TextWriter>(sink);
    case StringsFormat::Tsv:
      return std::make_unique<RowWriter>(sink, false);
    case StringsFormat::Csv:
      return std::make_unique<RowWriter>(sink, true);
    case StringsFormat::Json:
      return std::make_unique<JsonWriter>(sink);
    case StringsFormat::Jsonl:
      return std::make_unique<JsonLinesWriter>(sink);
    case StringsFormat::Po:
      break;
  }
  return std::make_unique<PoWriter>(sink, source_name);
}

}  // namespace ostrel_dat::ops
