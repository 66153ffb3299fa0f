// How the tool's --help reads: CLI11's layout (usage, description,
// arguments, options, subcommands, footer), wrapped at 80 columns, without
// the notes the parser adds on its own (REQUIRED, defaults, validators'
// ranges, repetition marks, Excludes:). What matters of those, a
// description says in words.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>

namespace ostrel_dat::cli {

class HelpFormatter : public CLI::Formatter {
 public:
  // Lines of at most 80 columns, or of COLUMNS when that is set narrower
  // (down to 40): the manual page sets it for the help it indents.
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

 private:
  // `text` in words wrapped at width_, from column 0.
  std::string wrapped(const std::string& text) const;
  // "  NAME", then `description` from `column` on (from the next line when
  // NAME reaches it).
  std::string entry(const std::string& name, const std::string& description,
                    std::size_t column) const;

  std::size_t width_;
};

}  // namespace ostrel_dat::cli
