// Aligned columns for text output.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ostrel_dat::render {

enum class Align { Left, Right };

// Writes one line per row, each cell padded to the widest cell of its column
// and columns separated by two blanks; no blanks trail a line. `align` holds
// one entry per column.
void print_columns(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                   const std::vector<Align>& align);

}  // namespace ostrel_dat::render
