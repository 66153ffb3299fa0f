// An option whose value is one of a few named choices (--format, --color):
// read in any letter case, turned into the enumerator, and refused with a
// message that lists the choices, as --type is.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::cli {

template <class T>
using Choices = std::vector<std::pair<std::string, T>>;

// `description` should say what each choice does; the help shows `value`'s
// starting value as the default.
template <class T>
CLI::Option* add_choice_option(CLI::App& sub, const std::string& names, T& value,
                               const Choices<T>& choices, const std::string& description,
                               const std::string& type_name) {
  std::string listed;
  for (const auto& [name, choice] : choices) {
    if (!listed.empty()) listed += ", ";
    listed += name;
  }
  const CLI::CheckedTransformer to_choice(choices, CLI::ignore_case);
  const CLI::Validator checked(
      [to_choice, listed](std::string& text) {
        const std::string given = text;
        if (to_choice(text).empty()) return std::string();
        std::string message = ops::quote_argument(given);
        message += " is not one of ";
        message += listed;
        return message;
      },
      "");
  return sub.add_option(names, value, description)->type_name(type_name)->transform(checked);
}

}  // namespace ostrel_dat::cli
