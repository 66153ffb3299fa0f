#include "help_format.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel_dat::cli {
namespace {

// Where option descriptions start; a longer name puts its description on
// the next line. Subcommand names are short, so theirs start sooner.
constexpr std::size_t kOptionColumn = 26;
constexpr std::size_t kSubcommandColumn = 12;

// Columns on a terminal: UTF-8 continuation bytes take none.
std::size_t columns(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes look like 10xxxxxx; every other byte starts a character and counts as one
    // column, so "é" (two bytes) takes one column, and so does a wide character.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// `text` appended to `out` in words wrapped at `width`: the first line goes
// on from column `column` (where `out` ends), later ones start at column
// `indent`, and so does each line after a newline in `text`. A word wider
// than a line keeps a line of its own.
void append_wrapped(std::string& out, std::string_view text, std::size_t width, std::size_t column,
                    std::size_t indent) {
  // A line's indent is written with its first word, so that no line ends
  // in blanks.
  bool empty_line = true;
  // Set after a line break: the indent is owed but is written only together with the next word.
  bool indent_due = false;
  const auto next_line = [&] {
    out += '\n';
    column = indent;
    empty_line = true;
    indent_due = true;
  };
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Words are split at single spaces; a run of blanks yields empty words, which are skipped, so
    // runs of blanks collapse to one.
    for (std::size_t pos = start; pos < end;) {
      const std::size_t word_end = std::min(text.find(' ', pos), end);
      const std::string_view word = text.substr(pos, word_end - pos);
      // pos may step one past end here; the loop condition stops it there.
      pos = word_end + 1;
      if (word.empty()) continue;
      // With width 80 at column 75, a 5-column word needs 75+1+5 = 81 columns, so it moves to a
      // new line. A word at the start of a line is never moved, so a word that is too wide keeps a
      // line of its own.
      if (!empty_line && column + 1 + columns(word) > width) next_line();
      // After a break the owed indent replaces the separating space. On the very first word
      // neither is written, because out already ends at `column`.
      if (indent_due) {
        out.append(indent, ' ');
        indent_due = false;
      } else if (!empty_line) {
        out += ' ';
        ++column;
      }
      out += word;
      column += columns(word);
      empty_line = false;
    }
    // Each newline in text forces a break. A trailing newline adds '\n' but no indent, since no
    // word follows.
    if (end < text.size()) next_line();
    start = end + 1;
  }
}

// The widest help: 80 columns, or COLUMNS when set narrower.
std::size_t help_width() {
  constexpr std::size_t kWidest = 80;
  constexpr std::size_t kNarrowest = 40;
  // Examples: COLUMNS=60 gives 60, 200 gives 80, 20 gives 40, and "60x" or an empty value gives
  // 80.
  const char* given = std::getenv("COLUMNS");
  if (given == nullptr) return kWidest;
  std::size_t asked = 0;
  const std::string_view text(given);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), asked);
  if (error != std::errc() || end != text.data() + text.size()) return kWidest;
  return std::clamp(asked, kNarrowest, kWidest);
}

}  // namespace

// The width is fixed when the formatter is built; a later change to COLUMNS is not seen.
HelpFormatter::HelpFormatter() : width_(help_width()) {
  column_width(kOptionColumn);
  // Sets the base class's description column, which make_option reads back through
  // get_column_width, and renames CLI11's positional section.
  label("Positionals", "Arguments");
}

std::string HelpFormatter::make_help(const CLI::App* app, std::string name,
                                     CLI::AppFormatMode mode) const {
  // In Sub mode CLI11 asks for a subcommand's help inside its parent's, and that keeps CLI11's
  // expanded layout.
  if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
  std::string out = make_usage(app, std::move(name));
  if (const std::string description = make_description(app); !description.empty())
    out += '\n' + description;
  out += make_positionals(app);
  // Options in their groups; those in no group are hidden.
  for (const std::string& group : app->get_groups()) {
    // Options placed in the empty group are left out of the help.
    if (group.empty()) continue;
    const auto options = app->get_options([&group](const CLI::Option* opt) {
      // Positionals are excluded here because make_positionals already lists them under Arguments.
      return opt->get_group() == group && opt->nonpositional();
    });
    if (!options.empty()) out += make_group(group, false, options);
  }
  out += make_subcommands(app, mode);
  if (const std::string footer = make_footer(app); !footer.empty()) out += '\n' + footer;
  return out;
}

std::string HelpFormatter::wrapped(const std::string& text) const {
  std::string out;
  append_wrapped(out, text, width_, 0, 0);
  return out;
}

std::string HelpFormatter::entry(const std::string& name, const std::string& description,
                                 std::size_t column) const {
  std::string out = "  " + name;
  if (!description.empty()) {
    const std::size_t used = columns(out);
    // Keeps at least two blanks before the description. At column 26, "  --type TYPE" (13 columns)
    // gets 13 spaces of padding; a 25-column name would need 27 columns, so its description starts
    // on the next line.
    if (used + 2 > column) {
      out += '\n';
      out.append(column, ' ');
    } else {
      out.append(column - used, ' ');
    }
    // The indent equals the start column, so wrapped description lines line up under the first
    // one.
    append_wrapped(out, description, width_, column, column);
  }
  return out + '\n';
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string& description = app->get_description();
  return description.empty() ? std::string() : wrapped(description) + '\n';
}

std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const {
  std::string line = "Usage: " + name;
  if (!app->get_options([](const CLI::Option* opt) { return opt->nonpositional(); }).empty())
    line += " [OPTIONS]";
  for (const CLI::Option* opt :
       app->get_options([](const CLI::Option* opt) { return opt->get_positional(); })) {
    line += ' ' + make_option_usage(opt);
  }
  if (!app->get_subcommands({}).empty())
    line += app->get_require_subcommand_min() == 0 ? " [SUBCOMMAND]" : " SUBCOMMAND";
  std::string out;
  // Indent 7 is the width of "Usage: ", so a wrapped usage line continues under the command name.
  append_wrapped(out, line, width_, 0, 7);
  return out + '\n';
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
  return entry(sub->get_display_name(), sub->get_description(), kSubcommandColumn);
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
  const std::string& footer = app->get_footer();
  if (footer.empty()) return {};
  std::string out = wrapped(footer);
  // A footer whose text already ends in a newline keeps it, and one is added only when it is
  // missing, so the help ends with exactly one.
  if (!out.ends_with('\n')) out += '\n';
  return out;
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool is_positional) const {
  return entry(make_option_name(opt, is_positional) + make_option_opts(opt), make_option_desc(opt),
               get_column_width());
}

std::string HelpFormatter::make_option_name(const CLI::Option* opt, bool is_positional) const {
  if (is_positional) return opt->get_name(true, false);
  std::string names = opt->get_name(false, true);
  std::string out;
  for (char c : names) {
    out += c;
    // "-i,--ignore-case" becomes "-i, --ignore-case".
    if (c == ',') out += ' ';
  }
  return out;
}

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
  if (!opt->get_option_text().empty()) return ' ' + opt->get_option_text();
  // Flags take no value (type size 0), and options given type_name("") show no value name either.
  if (opt->get_positional() || opt->get_type_size() == 0 || opt->get_type_name().empty()) return {};
  return ' ' + opt->get_type_name();
}

std::string HelpFormatter::make_option_usage(const CLI::Option* opt) const {
  std::string name = opt->get_name(true, false);
  // An ARCHIVE option filled into a vector expects several values and shows as "ARCHIVE..."; a
  // required one shows without brackets.
  if (opt->get_expected_max() > 1 && name.find("...") == std::string::npos) name += "...";
  return opt->get_required() ? name : '[' + name + ']';
}

}  // namespace ostrel_dat::cli
