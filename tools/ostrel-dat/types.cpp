// ostrel-dat types: the file types and the identifiers that have them. An
// archive stores no types; the tool classifies identifiers with the library,
// and this table is read from the same classification.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "exit_status.hpp"
#include "file_id.hpp"
#include "ostrel_dat/file_type.hpp"
#include "text_table.hpp"

namespace ostrel_dat::cli {
namespace {

using render::Align;
using render::print_columns;

// One row per run of consecutive prefixes that name the same type.
void add_prefix_rows(std::vector<std::vector<std::string>>& rows) {
  for (std::uint32_t prefix = 0; prefix < 256;) {
    const DatFileType type = classify_portal_prefix(static_cast<std::uint8_t>(prefix));
    std::uint32_t last = prefix;
    while (last + 1 < 256 && classify_portal_prefix(static_cast<std::uint8_t>(last + 1)) == type)
      ++last;
    if (type != DatFileType::Unknown) {
      rows.push_back({std::string(to_string(type)),
                      hex_id(prefix << 24) + "-" + hex_id((last << 24) | 0xFFFFFFU),
                      "portal, local"});
    }
    prefix = last + 1;
  }
}

int run_types() {
  std::vector<std::vector<std::string>> rows{{"type", "identifiers", "archives"}};
  add_prefix_rows(rows);
  rows.push_back({"Landblock", "0x????FFFF", "cell"});
  rows.push_back({"LandblockInfo", "0x????FFFE", "cell"});
  rows.push_back({"IndoorCell", "0x????0001-0x????FFFD", "cell"});
  rows.push_back({"Iteration", "0xFFFF0001", "all"});
  rows.push_back({"Unknown", "any other", "all"});
  print_columns(std::cout, rows, {Align::Left, Align::Left, Align::Left});
  return kExitOk;
}

}  // namespace

void add_types_command(CLI::App& app, Action& action) {
  CLI::App* sub = app.add_subcommand(
      "types",
      "List the file types and their identifiers: portal and local archives type a file by the "
      "identifier's top byte, cell archives by its low 16 bits");
  sub->footer("Exit status: 0.");
  sub->callback([&action] { action = [] { return run_types(); }; });
}

}  // namespace ostrel_dat::cli
