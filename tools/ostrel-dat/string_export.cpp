/*
 * Writes the latest entry per key of each string table in one of six formats: plain text, TSV,
 * CSV, a JSON array, JSON lines, or a PO template. make_strings_writer picks a StringsWriter
 * subclass, which is then given one table at a time through table(). The JSON array writer passes
 * finish() on to its array writer, and only the PO writer counts texts in left_out(). Every writer
 * walks latest_by_key() and decodes each stored UTF-16 text, and the text, row and PO writers
 * reuse one buffer for the decoded text.
 */
#include "string_export.hpp"

#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "file_id.hpp"
#include "json_output.hpp"
#include "text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

// Gives the variables' formatted ids separated by spaces, or empty text when there are none;
// callers test for empty text to leave the variables part out.
std::string joined_variables(const StringTableEntryView& entry) {
  std::string out;
  for (std::size_t i = 0; i < entry.num_variables(); ++i) {
    if (i > 0) out += ' ';
    out += format_file_id(entry.variable(i));
  }
  return out;
}

class TextWriter : public StringsWriter {
 public:
  explicit TextWriter(std::ostream& out) : out_(out) {}

  void table(std::uint32_t id, const StringTableView& table) override {
    // A blank line goes between tables, never before the first.
    if (!first_) out_ << '\n';
    first_ = false;
    const auto entries = table.latest_by_key();
    out_ << format_file_id(id) << "  language " << table.language() << "  " << entries.size()
         << (entries.size() == 1 ? " entry" : " entries");
    // The id the table was listed under can differ from the id stored inside it; then both are
    // printed.
    if (table.id() != id) out_ << "  (the table names itself " << format_file_id(table.id()) << ")";
    out_ << '\n';
    for (const StringTableEntryView* entry : entries) {
      out_ << "  " << format_file_id(entry->key()) << "  data_id "
           << format_file_id(entry->data_id());
      if (entry->num_variables() > 0) out_ << "  variables " << joined_variables(*entry);
      out_ << '\n';
      for (const Utf16Text& stored : entry->strings()) {
        stored.decode_into(text_);
        out_ << "    " << quote_for_terminal(text_) << '\n';
      }
    }
  }

 private:
  std::ostream& out_;
  bool first_ = true;
  std::string text_;
};

// TSV and CSV: the same columns, one row per text; an entry without texts
// still gets a row, with the variant and text cells empty.
class RowWriter : public StringsWriter {
 public:
  // The header row is written at construction, so it comes before every table and appears even
  // when no table follows.
  RowWriter(std::ostream& out, bool csv) : out_(out), csv_(csv) {
    static constexpr const char* kColumns[] = {"table_id", "language", "key",      "data_id",
                                               "variant",  "text",     "variables"};
    std::vector<std::string> header(std::begin(kColumns), std::end(kColumns));
    row(header);
  }

  void table(std::uint32_t id, const StringTableView& table) override {
    // One cell vector serves all rows: the table id and language are set once per table, and the
    // other cells are overwritten for each entry and text.
    std::vector<std::string> cells(7);
    cells[0] = format_file_id(id);
    cells[1] = std::to_string(table.language());
    for (const StringTableEntryView* entry : table.latest_by_key()) {
      cells[2] = format_file_id(entry->key());
      cells[3] = format_file_id(entry->data_id());
      cells[6] = joined_variables(*entry);
      // An entry with no texts gets one row here and none from the loop below; clearing is needed
      // because the cells still hold the previous entry's variant and text.
      if (entry->strings().empty()) {
        cells[4].clear();
        cells[5].clear();
        row(cells);
      }
      std::size_t variant = 0;
      for (const Utf16Text& stored : entry->strings()) {
        // Variants are numbered from 0 within each entry.
        cells[4] = std::to_string(variant++);
        stored.decode_into(cells[5]);
        row(cells);
      }
    }
  }

 private:
  void row(const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out_ << (csv_ ? ',' : '\t');
      out_ << (csv_ ? csv_cell(cells[i]) : escape_tsv_cell(cells[i]));
    }
    // CSV rows end in CRLF and TSV rows in LF.
    out_ << (csv_ ? "\r\n" : "\n");
  }

  std::ostream& out_;
  bool csv_;
};

// Both JSON writers build entries here, so array elements and lines carry the same fields.
nlohmann::ordered_json entry_json(const StringTableEntryView& entry) {
  nlohmann::ordered_json e;
  put_id(e, "key", entry.key());
  put_id(e, "data_id", entry.data_id());
  auto strings = nlohmann::ordered_json::array();
  for (const Utf16Text& stored : entry.strings())
    strings.push_back(stored.decode());
  e["strings"] = std::move(strings);
  e["variables"] = entry.variables();
  e["var_name_table_worth_packing"] = entry.is_var_name_table_worth_packing();
  return e;
}

class JsonWriter : public StringsWriter {
 public:
  explicit JsonWriter(std::ostream& out) : array_(out) {}

  void table(std::uint32_t id, const StringTableView& table) override {
    nlohmann::ordered_json out;
    put_id(out, "id", id);
    // stored_id appears only when the table's own id differs from the id it was listed under.
    if (table.id() != id) put_id(out, "stored_id", table.id());
    out["language"] = table.language();
    auto entries = nlohmann::ordered_json::array();
    for (const StringTableEntryView* entry : table.latest_by_key())
      entries.push_back(entry_json(*entry));
    out["entries"] = std::move(entries);
    array_.add(out);
  }

  void finish() override { array_.finish(); }

 private:
  JsonArrayWriter array_;
};

class JsonLinesWriter : public StringsWriter {
 public:
  explicit JsonLinesWriter(std::ostream& out) : out_(out) {}

  void table(std::uint32_t id, const StringTableView& table) override {
    for (const StringTableEntryView* entry : table.latest_by_key()) {
      nlohmann::ordered_json line;
      put_id(line, "table", id);
      line["language"] = table.language();
      // The entry's fields are merged after table and language, so each line stands alone and
      // begins with those two.
      line.update(entry_json(*entry));
      write_json_line(out_, line);
    }
  }

 private:
  std::ostream& out_;
};

// The first character of `text` that a PO file cannot carry, or nothing.
// msgfmt rejects U+0004 (it separates context from msgid in a compiled
// catalogue) and cuts a message at U+0000 without a word; every other
// character survives msgfmt --check and a compiled catalogue.
std::optional<char> po_unfit(std::string_view text) {
  // The view is given an explicit length of 2 because the literal starts with NUL and would
  // otherwise be read as empty.
  const std::size_t at = text.find_first_of(std::string_view("\0\x04", 2));
  if (at == std::string_view::npos) return std::nullopt;
  return text[at];
}

// A template (.pot): every msgstr is empty. The context "0xTABLE/0xKEY/N"
// makes each message unique, so equal texts under different keys stay
// separate messages, as a translator of the archive needs them.
class PoWriter : public StringsWriter {
 public:
  PoWriter(std::ostream& out, const std::string& archive_name) : out_(out) {
    // The header entry has an empty msgid and metadata in msgstr, marked fuzzy because its
    // placeholders are left unfilled.
    out_ << "# Texts of the string tables of " << archive_name << ".\n"
         << "#, fuzzy\n"
         << "msgid \"\"\n"
         << "msgstr \"\"\n"
         << po_string("Project-Id-Version: " + archive_name + "\n") << '\n'
         << "\"Report-Msgid-Bugs-To: \\n\"\n"
         << "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
         << "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
         << "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
         << "\"Language: \\n\"\n"
         << "\"MIME-Version: 1.0\\n\"\n"
         << "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
         << "\"Content-Transfer-Encoding: 8bit\\n\"\n";
  }

  void table(std::uint32_t id, const StringTableView& table) override {
    for (const StringTableEntryView* entry : table.latest_by_key()) {
      std::string context = format_file_id(id);
      context += '/';
      context += format_file_id(entry->key());
      context += '/';
      const std::string variables = joined_variables(*entry);
      std::size_t variant = 0;
      for (const Utf16Text& stored : entry->strings()) {
        out_ << '\n';
        stored.decode_into(text_);
        // The variant counter advances even for a text that is left out, so the numbers after it
        // still match the other formats.
        const std::string address = context + std::to_string(variant++);
        if (const auto unfit = po_unfit(text_)) {
          // A translator comment, which a reader of the file sees where
          // the message would be.
          char code[8];
          // The cast keeps the character non-negative, so U+0004 prints as "U+0004".
          std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned char>(*unfit));
          out_ << "# " << address << " left out: its text holds " << code
               << ", which a PO file cannot carry\n";
          ++left_out_;
          continue;
        }
        // An extracted comment carries the entry's variables beside each of its messages.
        if (!variables.empty()) out_ << "#. variables " << variables << '\n';
        out_ << "msgctxt \"" << address << "\"\n"
             << "msgid " << po_string(text_) << '\n'
             << "msgstr \"\"\n";
      }
    }
  }

  std::size_t left_out() const override { return left_out_; }

 private:
  std::ostream& out_;
  std::string text_;
  std::size_t left_out_ = 0;
};

}  // namespace

std::unique_ptr<StringsWriter> make_strings_writer(StringsFormat format, std::ostream& out,
                                                   const std::string& archive_name) {
  switch (format) {
    case StringsFormat::Text:
      return std::make_unique<TextWriter>(out);
    case StringsFormat::Tsv:
      return std::make_unique<RowWriter>(out, false);
    case StringsFormat::Csv:
      return std::make_unique<RowWriter>(out, true);
    case StringsFormat::Json:
      return std::make_unique<JsonWriter>(out);
    case StringsFormat::Jsonl:
      return std::make_unique<JsonLinesWriter>(out);
    case StringsFormat::Po:
      break;
  }
  // Po breaks out of the switch to this return, so every format, and any other value, gets a
  // writer.
  return std::make_unique<PoWriter>(out, archive_name);
}

}  // namespace ostrel_dat::cli
