// How the tool talks about its own command line: parse errors in the tool's
// voice, and a suggestion for a mistyped subcommand.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace CLI {
class App;
class Error;
}  // namespace CLI

namespace ostrel_dat::cli {

// CLI11's failure message: "ostrel-dat: " and the parser's text, then where
// to find help.
std::string failure_message(const CLI::App* app, const CLI::Error& error);

// The message for a first argument that names no subcommand, with the
// nearest subcommand when one is close; nothing when `word` is a subcommand
// or an option.
std::optional<std::string> unknown_subcommand_message(const CLI::App& app, std::string_view word);

}  // namespace ostrel_dat::cli
