/*
 * Turns a regular expression library's error message into a sentence for the person who typed the
 * pattern. The message's leading kind of fault is looked up in a fixed table of prefixes, and its
 * words replace it. The rest of the message is quoted as the part at fault. A message that matches
 * no prefix is appended as it is, cut to 200 characters.
 */
#include "pattern_error.hpp"

#include <array>
#include <utility>

namespace ostrel_dat::cli {
namespace {

// The library's kinds of fault, each as it starts its message, and in words.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kFaults{{
    {"missing ): ", "a ( is never closed"},
    {"unexpected ): ", "a ) closes nothing"},
    {"missing ]: ", "a [ is never closed"},
    {"missing argument to repetition operator: ", "*, + or ? follows nothing it could repeat"},
    {"no argument for repetition operator: ", "*, + or ? follows nothing it could repeat"},
    {"bad repetition operator: ", "two repetitions follow each other"},
    {"invalid repetition size: ", "a repetition {n,m} is out of range"},
    {"invalid escape sequence: ", "a \\ is followed by a letter with no meaning here"},
    {"trailing \\", "the pattern ends in a single \\"},
    {"invalid character class range: ", "a range in [ ] runs backwards or is unknown"},
    {"invalid character class: ", "a class in [ ] is unknown"},
    {"invalid perl operator: ", "a (? group of a kind this search does not know"},
    {"invalid named capture group: ", "a named group is written wrongly"},
    {"pattern too large", "the pattern is too large"},
}};

}  // namespace

std::string explain_pattern_error(std::string_view reason) {
  std::string out = "not a valid regular expression: ";
  for (const auto& [head, words] : kFaults) {
    if (!reason.starts_with(head)) continue;
    out += words;
    const std::string_view part = reason.substr(head.size());
    // A fault at the end of the pattern names no part.
    if (!part.empty() && head.back() == ' ') {
      out += " (at \"";
      // The quoted part is cut to 60 bytes. For example, "missing ): (a" gives "a ( is never
      // closed (at "(a")".
      out += part.substr(0, 60);
      out += "\")";
    }
    return out;
  }
  out += reason.substr(0, 200);
  return out;
}

}  // namespace ostrel_dat::cli
