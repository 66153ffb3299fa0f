// Texts from an archive made safe to print: control characters would move the
// cursor, clear the screen or break a line-oriented format.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel_dat::ops {

// For a terminal: the text in double quotes, with \" \\ \n \r \t, other C0
// controls and DEL as \xHH, C1 controls as \u0080..\u009F and bytes that are
// not UTF-8 as \xHH. Printable characters, including non-ASCII ones, stay.
std::string quote_for_terminal(std::string_view text);

// quote_for_terminal(text) with `open` and `close` around the bytes
// [begin, end) of the text, which must fall on character boundaries.
std::string quote_marked(std::string_view text, std::size_t begin, std::size_t end,
                         std::string_view open, std::string_view close);

// The text for a message: control characters escaped as by
// quote_for_terminal, and a text longer than a line cut in the middle, so
// that a pasted file's worth of argument cannot flood the terminal. Paths
// are shown this way.
std::string brief(std::string_view text);

// brief(text) in single quotes, for arguments named in a message.
std::string quote_argument(std::string_view text);

// Escaped as by quote_for_terminal, without the quotes around and with "
// left as it is.
std::string escape_for_terminal(std::string_view text);

// For one tab-separated cell, as kTsvEscapesHelp tells its readers.
std::string escape_tsv_cell(std::string_view text);
// The same, appended to `out`.
void append_tsv_cell(std::string& out, std::string_view text);

// Every escape escape_tsv_cell writes, for --help and the README.
inline constexpr const char* kTsvEscapesHelp =
    "TSV cells escape a backslash as \\\\, a tab as \\t, a line feed as \\n, a carriage "
    "return as \\r, and every other control character (U+0000 to U+001F, and U+007F) as \\x "
    "and two upper-case hex digits (U+0000 is \\x00). Nothing else is escaped: to read a "
    "cell, replace each escape, from left to right, by the character it stands for.\n";

// For one RFC 4180 CSV cell: the text as is, in double quotes (inner ones
// doubled) when it holds a comma, a quote, CR or LF.
std::string csv_cell(std::string_view text);
// The same, appended to `out`.
void append_csv_cell(std::string& out, std::string_view text);

// For a gettext PO file: the text as one or more C-style quoted strings,
// one per output line, split after each line break inside the text (a
// multi-line text starts with "", as xgettext writes it). \\ \" \n \t
// \r are escaped by name, other controls and DEL in octal.
std::string po_string(std::string_view text);

}  // namespace ostrel_dat::ops
