// How the tool's --help reads: CLI11's layout (description, usage, arguments,
// options, subcommands, footer), wrapped at 80 columns, without the notes
// the parser adds on its own (REQUIRED, defaults, validators' ranges,
// repetition marks, Excludes:). What matters of those, a description says
// in words.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel_dat::cli {

inline constexpr std::size_t kHelpWidth = 80;

// `text` appended to `out` in words wrapped at kHelpWidth: the first line
// goes on from column `column` (where `out` ends), later ones start at
// column `indent`, and so does each line after a newline in `text`. A word
// wider than a line keeps a line of its own.
void append_wrapped(std::string& out, std::string_view text, std::size_t column,
                    std::size_t indent);

class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter();

  // Usage first, then what the command does, its arguments, options,
  // subcommands and footer, a blank line between each.
  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override;
  std::string make_description(const CLI::App* app) const override;
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_subcommand(const CLI::App* sub) const override;
  std::string make_footer(const CLI::App* app) const override;
  std::string make_option(const CLI::Option* opt, bool is_positional) const override;
  std::string make_option_name(const CLI::Option* opt, bool is_positional) const override;
  std::string make_option_opts(const CLI::Option* opt) const override;
  // An argument on the usage line: its name, with "..." when it takes
  // several values (unless the name shows that itself, as
  // "ARCHIVE... MOUNTPOINT" does), in brackets when it may be left out.
  std::string make_option_usage(const CLI::Option* opt) const override;
};

}  // namespace ostrel_dat::cli
