// Texts from an archive made safe to print: control characters would move the
// cursor, clear the screen or break a line-oriented format.
#pragma once

#include <string>
#include <string_view>

namespace ostrel_dat::cli {

// For a terminal: the text in double quotes, with \" \\ \n \r \t, other C0
// controls and DEL as \xHH, C1 controls as \u0080..\u009F and bytes that are
// not UTF-8 as \xHH. Printable characters, including non-ASCII ones, stay.
std::string quote_for_terminal(std::string_view text);

// For one tab-separated cell: \\ \t \n \r, other controls as \xHH; no quotes.
std::string escape_tsv_cell(std::string_view text);

}  // namespace ostrel_dat::cli
