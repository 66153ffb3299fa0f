// The text report of a comparison.
#include "diff_report.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/archive_files.hpp"
#include "text_change.hpp"
#include "ostrel_dat/ops/text_escape.hpp"
#include "time_text.hpp"

namespace ostrel_dat::render {

using namespace ostrel_dat::ops;

namespace {

// Never truncates: a longer text is returned whole and pushes the following columns to the right.
std::string pad(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// With 1 this gives "1 file differs"; with 3, "3 files differ".
std::string count_text(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// "a" when both sides agree, else "a -> b".
std::string old_new(const std::string& a, const std::string& b) {
  return a == b ? a : a + " -> " + b;
}

// "9 -> 10 bytes (stored 9 -> 10), xxh3 ... -> ...": expanded size, stored
// size and hash of whichever sides the file has.
std::string content_text(const FileDiff& f) {
  // With only one side present, that side's value is shown alone; at least one side must be set,
  // or the dereference is invalid.
  auto both = [&f](auto value) {
    if (f.old_file && f.new_file) return old_new(value(*f.old_file), value(*f.new_file));
    return value(f.old_file ? *f.old_file : *f.new_file);
  };
  return both([](const FileSide& s) { return std::to_string(s.size); }) + " bytes (stored " +
         both([](const FileSide& s) { return std::to_string(s.entry.size); }) + "), xxh3 " +
         both([](const FileSide& s) { return hex64(s.hash); });
}

// Any field name other than flags, compression and timestamp is reported as the version change.
std::string field_text(std::string_view field, const DatFileEntry& a, const DatFileEntry& b) {
  if (field == kFieldFlags) {
    return "flags " + hex_id(a.bit_flags) + " -> " + hex_id(b.bit_flags);
  }
  if (field == kFieldCompression) {
    // Under one flag, equal content in other stored bytes was compressed
    // anew.
    if (a.is_compressed() == b.is_compressed()) return "compression recompressed";
    return a.is_compressed() ? "compression compressed -> plain"
                             : "compression plain -> compressed";
  }
  if (field == kFieldTimestamp) {
    return "timestamp " + iso_time(a.timestamp) + " -> " + iso_time(b.timestamp);
  }
  return "version " + std::to_string(a.version) + " -> " + std::to_string(b.version);
}

// What the line says after the change: for a metadata change the fields
// that differ come first, since they are the change.
std::string details(const FileDiff& f) {
  const std::string content = content_text(f);
  if (f.fields.empty()) return content;
  std::string fields;
  for (std::string_view field : f.fields) {
    if (!fields.empty()) fields += ", ";
    // Whenever `fields` is non-empty both sides are dereferenced, so fields may only be listed for
    // a file that exists in both archives.
    fields += field_text(field, f.old_file->entry, f.new_file->entry);
  }
  // A metadata-only change reads "flags 0x1 -> 0x3; 9 bytes (stored 9), xxh3 ..."; a content
  // change puts the sizes and hash first and the fields after.
  return f.change == FileChange::Metadata ? fields + "; " + content : content + "; " + fields;
}

std::string ids_text(const std::vector<std::uint32_t>& ids) {
  std::string out;
  for (std::uint32_t id : ids)
    out += (out.empty() ? "" : " ") + hex_id(id);
  return out;
}

// git's colours: headings cyan, removed lines red, added lines green; the
// changed part of a text in reverse video.
struct Style {
  std::string_view heading, removed, added, reset;
  std::string_view removed_open, removed_close, added_open, added_close;
};

constexpr Style kColored{"\x1b[36m", "\x1b[31m", "\x1b[32m", "\x1b[m",
                         "\x1b[7m",  "\x1b[27m", "\x1b[7m",  "\x1b[27m"};
// Without colour the changed part is bracketed as [-...-] on the old line and {+...+} on the new
// one, so the change is still visible in plain text.
constexpr Style kPlain{"", "", "", "", "[-", "-]", "{+", "+}"};

class KeyPrinter {
 public:
  KeyPrinter(std::ostream& out, const Style& style) : out_(out), style_(style) {}

  // An added or removed key gets one heading, one line per text and its non-default fields. A
  // changed key is headed once, unless it has several variants and no field changes, in which case
  // each changed variant gets its own "table/key/index" heading.
  void print(const KeyDiff& k) {
    const std::string address = hex_id(k.table) + '/' + hex_id(k.key);
    if (k.change != KeyChange::Changed) {
      const bool removed = k.change == KeyChange::Removed;
      const StringTableString& entry = removed ? *k.old_entry : *k.new_entry;
      heading(address);
      for (const std::string& text : entry.strings)
        line(removed, ops::quote_for_terminal(text));
      entry_fields(removed, entry, nullptr);
      return;
    }
    const StringTableString& old_entry = *k.old_entry;
    const StringTableString& new_entry = *k.new_entry;
    // For example, one text on each side gives a single heading with the variant lines beneath it,
    // while two texts on either side give a heading such as ".../1" for each changed variant.
    const bool several = std::max(old_entry.strings.size(), new_entry.strings.size()) > 1;
    const bool fields =
        old_entry.variables != new_entry.variables || old_entry.data_id != new_entry.data_id ||
        old_entry.is_var_name_table_worth_packing != new_entry.is_var_name_table_worth_packing;
    if (!several || fields) heading(address);
    if (fields) {
      entry_fields(true, old_entry, &new_entry);
      entry_fields(false, new_entry, &old_entry);
    }
    // Only the variants that changed_variants returns are printed; unchanged ones produce no
    // output.
    for (const VariantChange& v : changed_variants(old_entry.strings, new_entry.strings)) {
      if (several) heading(address + '/' + std::to_string(v.index));
      variant(v);
    }
  }

 private:
  void heading(const std::string& text) { out_ << style_.heading << text << style_.reset << '\n'; }

  void line(bool removed, const std::string& body) {
    out_ << (removed ? style_.removed : style_.added) << (removed ? '-' : '+') << body
         << style_.reset << '\n';
  }

  // Both texts marked where they differ, unless they share nothing.
  void variant(const VariantChange& v) {
    // A variant present on one side only is printed as a single whole line, with no marking.
    if (v.old_text == nullptr || v.new_text == nullptr) {
      const bool removed = v.new_text == nullptr;
      line(removed, ops::quote_for_terminal(removed ? *v.old_text : *v.new_text));
      return;
    }
    const TextChange change = text_change(*v.old_text, *v.new_text);
    // When the texts share no prefix and no suffix, both are printed whole and unmarked, because
    // marking everything would add nothing.
    const bool shared = change.prefix + change.suffix > 0;
    line(true, marked(*v.old_text, change, shared, style_.removed_open, style_.removed_close));
    line(false, marked(*v.new_text, change, shared, style_.added_open, style_.added_close));
  }

  static std::string marked(const std::string& text, const TextChange& change, bool shared,
                            std::string_view open, std::string_view close) {
    // Where this text's changed part ends. For "abcXdef" against "abcYYdef" (prefix 3, suffix 3),
    // the old end is 4 and marks "X", and the new end is 5 and marks "YY". When end equals prefix,
    // this side has no changed characters of its own and is printed plain.
    const std::size_t end = text.size() - change.suffix;
    if (!shared || end == change.prefix) return ops::quote_for_terminal(text);
    return ops::quote_marked(text, change.prefix, end, open, close);
  }

  // The entry's other fields: all it has when `other` is null (a key added
  // or removed), else those that differ from `other`.
  void entry_fields(bool removed, const StringTableString& entry, const StringTableString* other) {
    // For a key that was added or removed, variables are shown only when non-empty, data_id only
    // when non-zero, and the packing flag never.
    if (other == nullptr ? !entry.variables.empty() : entry.variables != other->variables)
      line(removed, "variables " + ids_text(entry.variables));
    if (other == nullptr ? entry.data_id != 0 : entry.data_id != other->data_id)
      line(removed, "data_id " + hex_id(entry.data_id));
    if (other != nullptr &&
        entry.is_var_name_table_worth_packing != other->is_var_name_table_worth_packing) {
      line(removed, std::string("var_name_table_worth_packing ") +
                        (entry.is_var_name_table_worth_packing ? "true" : "false"));
    }
  }

  std::ostream& out_;
  // A reference, so the Style must outlive the printer; kColored and kPlain are namespace-scope
  // constants.
  const Style& style_;
};

}  // namespace

std::string diff_summary_text(const ArchiveDiff& diff) {
  const auto files = files_by_change(diff);
  // The indices 0 to 3 are read as added, removed, changed and metadata, following FileChange's
  // order.
  std::string out = count_text(diff.files.size(), "file differs", "files differ") + ": " +
                    std::to_string(files[0]) + " added, " + std::to_string(files[1]) +
                    " removed, " + std::to_string(files[2]) + " changed, " +
                    std::to_string(files[3]) + " metadata only";
  if (!diff.keys.empty()) {
    const auto keys = keys_by_change(diff);
    out += "; " + count_text(diff.keys.size(), "string key differs", "string keys differ") + ": " +
           std::to_string(keys[0]) + " added, " + std::to_string(keys[1]) + " removed, " +
           std::to_string(keys[2]) + " changed";
  }
  if (const std::size_t unread = unreadable_files(diff); unread > 0)
    out += "; " + count_text(unread, "file could not be read", "files could not be read");
  return out;
}

void print_diff_report(std::ostream& out, const ArchiveDiff& diff,
                       const DiffReportOptions& options) {
  // Columns are padded to 19 and 8 characters. Longer names are not cut and push the details to
  // the right.
  for (const FileDiff& f : diff.files) {
    // Widths as in `ls`: CombatManeuverTable is the longest type name.
    out << hex_id(f.id) << "  " << pad(std::string(type_name(f.type)), 19) << "  "
        << pad(std::string(change_name(f.change)), 8) << "  " << details(f) << '\n';
  }
  // With `stat`, only the file lines and the summary are printed, and the key section is skipped.
  if (!options.stat && !diff.keys.empty()) {
    out << '\n';
    KeyPrinter printer(out, options.color ? kColored : kPlain);
    for (const KeyDiff& k : diff.keys)
      printer.print(k);
  }
  // The blank line separating the file list from the summary is written only when at least one
  // file line was printed.
  if (!diff.files.empty()) out << '\n';
  out << diff_summary_text(diff) << '\n';
}

}  // namespace ostrel_dat::render
