// Reading translations from the TSV and CSV exports: a header row naming the
// columns, then one row per variant. Only the columns table_id, key, variant
// and text are read, wherever they stand; rows of entries without texts
// (variant and text empty) name nothing.
#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "imported_text.hpp"
#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::ops::text_import {
namespace {

FileFault malformed(std::size_t line, std::string message) {
  return {TextImportErrorKind::Malformed, line, std::move(message), std::nullopt};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A TSV cell's text: each escape replaced by its character, left to right.
std::expected<std::string, FileFault> unescape_tsv(std::string_view cell, std::size_t line) {
  std::string out;
  out.reserve(cell.size());
  while (!cell.empty()) {
    const std::size_t slash = cell.find('\\');
    // When no backslash remains, substr with npos appends the rest of the cell.
    out.append(cell.substr(0, slash));
    if (slash == std::string_view::npos) break;
    cell.remove_prefix(slash + 1);
    // A backslash at the very end sees '\0', which matches no escape and is refused.
    const char c = cell.empty() ? '\0' : cell.front();
    if (c == '\\' || c == 't' || c == 'n' || c == 'r') {
      out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : '\\';
      cell.remove_prefix(1);
    } else if (c == 'x' && cell.size() >= 3 && hex_digit(cell[1]) >= 0 && hex_digit(cell[2]) >= 0) {
      out += static_cast<char>(hex_digit(cell[1]) * 16 + hex_digit(cell[2]));
      cell.remove_prefix(3);
    } else {
      return std::unexpected(malformed(
          line,
          "unknown escape in a TSV cell (known: \\\\ \\t \\n \\r and \\x with two hex digits)"));
    }
  }
  return out;
}

// The columns read, by name, and where the header puts them.
constexpr std::array<std::string_view, 4> kColumns = {"table_id", "key", "variant", "text"};

class RowReader {
 public:
  RowReader(bool tsv, std::uint32_t source, std::vector<ImportedText>& out)
      : tsv_(tsv), source_(source), out_(out) {}

  ReadResult row(std::vector<std::string_view>& cells, std::size_t line) {
    // The first row that reaches here is taken as the header.
    if (width_ == 0) return header(cells, line);
    if (cells.size() != width_)
      return std::unexpected(malformed(line, "expected " + std::to_string(width_) +
                                                 " cells, as in the header, found " +
                                                 std::to_string(cells.size())));
    const std::string_view table_cell = cells[at_[0]];
    const std::string_view key_cell = cells[at_[1]];
    const std::string_view variant_cell = cells[at_[2]];
    const std::string_view text_cell = cells[at_[3]];
    // A row with both variant and text empty names nothing. An empty variant with a text is
    // refused.
    if (variant_cell.empty()) {
      if (text_cell.empty()) return {};
      return std::unexpected(bad_cell(line, "variant", variant_cell, "a number"));
    }
    // Table and key are hexadecimal with 0x; the variant is decimal.
    const auto table = parse_hex_u32(table_cell);
    if (!table)
      return std::unexpected(
          bad_cell(line, "table_id", table_cell, "0x and up to eight hexadecimal digits"));
    const auto key = parse_hex_u32(key_cell);
    if (!key)
      return std::unexpected(
          bad_cell(line, "key", key_cell, "0x and up to eight hexadecimal digits"));
    const auto variant = parse_decimal_u32(variant_cell);
    if (!variant) return std::unexpected(bad_cell(line, "variant", variant_cell, "a number"));
    ImportedText text;
    text.address = {*table, *key, *variant};
    text.source = source_;
    text.line = line;
    // Only TSV cells hold escapes. CSV cells arrive with their quoting already undone.
    if (tsv_) {
      auto unescaped = unescape_tsv(text_cell, line);
      if (!unescaped) return std::unexpected(std::move(unescaped.error()));
      text.text = std::move(*unescaped);
    } else {
      text.text = text_cell;
    }
    out_.push_back(std::move(text));
    return {};
  }

  ReadResult end() const {
    if (width_ == 0) return std::unexpected(missing_header(1));
    return {};
  }

 private:
  // Each of the four names must appear exactly once. Other columns are allowed and ignored. For
  // example, the header key, text, table_id, variant, note gives at_ = {2, 0, 3, 1} and a width of
  // 5.
  ReadResult header(const std::vector<std::string_view>& cells, std::size_t line) {
    for (std::size_t column = 0; column < kColumns.size(); ++column) {
      const auto found = std::ranges::find(cells, kColumns[column]);
      if (found == cells.end() || std::ranges::count(cells, kColumns[column]) > 1)
        return std::unexpected(missing_header(line));
      at_[column] = static_cast<std::size_t>(found - cells.begin());
    }
    width_ = cells.size();
    return {};
  }

  static FileFault missing_header(std::size_t line) {
    return malformed(
        line,
        "expected a header row naming the columns table_id, key, variant and text, each once");
  }

  static FileFault bad_cell(std::size_t line, std::string_view column, std::string_view cell,
                            std::string_view expected) {
    return {TextImportErrorKind::BadAddress, line,
            "malformed " + std::string(column) + " \"" + brief(cell) + "\": expected " +
                std::string(expected),
            std::nullopt};
  }

  bool tsv_;
  std::uint32_t source_;
  std::vector<ImportedText>& out_;
  std::size_t width_ = 0;  // cells per row; 0 until the header is read
  // The cell index of each column, in the order of kColumns.
  std::array<std::size_t, kColumns.size()> at_{};
};

ReadResult read_tsv(std::string_view text, std::uint32_t source, std::vector<ImportedText>& out) {
  RowReader reader(true, source, out);
  LineSplitter lines(text);
  std::string_view line;
  std::vector<std::string_view> cells;
  // Empty lines are skipped. Splitting happens at every tab, so n tabs give n + 1 cells and a
  // trailing tab leaves an empty last cell.
  while (lines.next(line)) {
    if (line.empty()) continue;
    cells.clear();
    for (;;) {
      const std::size_t tab = line.find('\t');
      cells.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    if (auto read = reader.row(cells, lines.number()); !read) return read;
  }
  return reader.end();
}

// RFC 4180: fields separated by commas, records by CRLF (LF alone is taken
// too); a field in double quotes may hold commas, line breaks and doubled
// double quotes. Quoted fields are undone into `unquoted`, whose strings
// stay in place while the row's cells point into them.
ReadResult read_csv(std::string_view text, std::uint32_t source, std::vector<ImportedText>& out) {
  RowReader reader(false, source, out);
  std::vector<std::string_view> cells;
  std::deque<std::string> unquoted;
  // Counts newlines inside quoted cells too, so that each row and fault gets the line it starts
  // on.
  std::size_t line = 1;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t row_line = line;
    cells.clear();
    // Indexes the entries of `unquoted`, which are reused from row to row and grow only when a row
    // has more quoted cells than any row before it.
    std::size_t quoted_cells = 0;
    for (;;) {
      if (at < text.size() && text[at] == '"') {
        if (unquoted.size() <= quoted_cells) unquoted.emplace_back();
        std::string& cell = unquoted[quoted_cells++];
        cell.clear();
        const std::size_t cell_line = line;
        ++at;
        for (;;) {
          const std::size_t quote = text.find('"', at);
          if (quote == std::string_view::npos)
            return std::unexpected(
                malformed(cell_line, "expected a closing double quote for the cell opened here"));
          const std::string_view part = text.substr(at, quote - at);
          line += static_cast<std::size_t>(std::ranges::count(part, '\n'));
          cell.append(part);
          at = quote + 1;
          // A doubled quote stands for one quote, so "say ""hi""" reads as say "hi".
          if (at < text.size() && text[at] == '"') {
            cell += '"';
            ++at;
            continue;
          }
          break;
        }
        // After a closing quote only a comma, LF, CRLF or the end of the file may follow.
        if (at < text.size() && text[at] != ',' && text[at] != '\n' &&
            !(text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n'))
          return std::unexpected(malformed(
              line, "expected a comma or the end of the row after a closing double quote"));
        cells.push_back(cell);
      } else {
        // An unquoted cell runs to the next comma, CR, LF or quote, or to the end. A quote inside
        // it, or a CR not followed by LF, is refused.
        const std::size_t stop = std::min(text.find_first_of(",\r\n\"", at), text.size());
        if (stop < text.size() && text[stop] == '"')
          return std::unexpected(
              malformed(line, "a double quote inside a cell that does not start with one"));
        if (stop < text.size() && text[stop] == '\r' &&
            (stop + 1 == text.size() || text[stop + 1] != '\n'))
          return std::unexpected(malformed(line, "a carriage return outside double quotes"));
        cells.push_back(text.substr(at, stop - at));
        at = stop;
      }
      // A comma at the very end of the text still yields a final empty cell, since the loop runs
      // once more and takes an empty unquoted cell.
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      // The end of the row, or of the file.
      if (at < text.size()) {
        // A CR here is always followed by LF, because a lone CR was refused above.
        at += text[at] == '\r' ? 2U : 1U;
        ++line;
      }
      break;
    }
    // An empty line is skipped. A line holding only "" counts as a row, because its cell was
    // quoted.
    if (cells.size() == 1 && cells[0].empty() && quoted_cells == 0) continue;
    if (auto read = reader.row(cells, row_line); !read) return read;
  }
  return reader.end();
}

}  // namespace

// The TSV reader also serves the other exports that share its row layout.
ReadResult read_rows(std::string_view text, bool csv, std::uint32_t source,
                     std::vector<ImportedText>& out) {
  return csv ? read_csv(text, source, out) : read_tsv(text, source, out);
}

}  // namespace ostrel_dat::ops::text_import
