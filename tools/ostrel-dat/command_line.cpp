/*
 * Turns CLI11 parse errors into the tool's messages, which start with "ostrel-dat: " and point to
 * the relevant --help. It also suggests the nearest subcommand for a mistyped first word, measured
 * by edit distance.
 */
#include "command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <vector>

#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

// Levenshtein distance: insertions, deletions and substitutions.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Keeps one row of the distance table: row[j] is the distance between the first i characters of
  // `a` and the first j of `b`, and `diagonal` holds the previous row's row[j-1]. For example,
  // "cta" against "cat" ends at 2.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string failure_message(const CLI::App* app, const CLI::Error& error) {
  // Errors reach the top-level app; the subcommand being parsed, if any,
  // is the one whose help to read.
  std::string path = app->get_name();
  // These are the subcommands that were chosen while parsing, so their names extend the path, as
  // in "ostrel-dat extract".
  for (const CLI::App* sub : app->get_subcommands()) {
    path += " " + sub->get_name();
  }
  return "ostrel-dat: " + std::string(error.what()) + "\nRun '" + path +
         " --help' for more information.\n";
}

std::optional<std::string> unknown_subcommand_message(const CLI::App& app, std::string_view word) {
  if (word.empty() || word.starts_with('-')) return std::nullopt;
  const std::string* nearest = nullptr;
  std::size_t best = 0;
  std::string names;
  // The empty filter lists every registered subcommand, not only the parsed ones.
  for (const CLI::App* sub : app.get_subcommands({})) {
    const std::string& name = sub->get_name();
    if (name == word) return std::nullopt;
    names += (names.empty() ? "" : ", ") + name;
    const std::size_t distance = edit_distance(word, name);
    // Only a strictly smaller distance replaces the candidate, so on a tie the earlier subcommand
    // wins.
    if (nearest == nullptr || distance < best) {
      nearest = &name;
      best = distance;
    }
  }
  std::string message = "ostrel-dat: unknown subcommand " + ops::quote_argument(word);
  // Close means a typo or two, never most of the word.
  if (nearest != nullptr && best <= std::max<std::size_t>(1, nearest->size() / 3)) {
    message += "; did you mean '" + *nearest + "'?";
  } else {
    message += " (subcommands: " + names + ")";
  }
  return message + '\n';
}

}  // namespace ostrel_dat::cli
