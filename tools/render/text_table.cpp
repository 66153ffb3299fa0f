// Text laid out in aligned columns.
#include "text_table.hpp"

#include <algorithm>

namespace ostrel_dat::render {

// Widths are measured in bytes, not characters. Cells beyond align.size() are dropped, and a
// shorter row simply ends early.
void print_columns(std::ostream& out, const std::vector<std::vector<std::string>>& rows,
                   const std::vector<Align>& align) {
  std::vector<std::size_t> width(align.size(), 0);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size() && i < width.size(); ++i) {
      width[i] = std::max(width[i], row[i].size());
    }
  }
  std::string line;
  for (const auto& row : rows) {
    line.clear();
    for (std::size_t i = 0; i < row.size() && i < width.size(); ++i) {
      if (i > 0) line += "  ";
      const std::size_t pad = width[i] - row[i].size();
      if (align[i] == Align::Right) line.append(pad, ' ');
      line += row[i];
      if (align[i] == Align::Left) line.append(pad, ' ');
    }
    // This also strips the padding of a left-aligned last cell and any spaces the cell itself ends
    // with.
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    out << line << '\n';
  }
}

}  // namespace ostrel_dat::render
