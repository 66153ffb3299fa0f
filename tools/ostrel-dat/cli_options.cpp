/*
 * Builds the command-line pieces that several subcommands share: --type from the type catalogue,
 * -j/--jobs with a range check, --color through add_choice_option, and the ARCHIVE positional.
 * --type and --color check their values the same way. A CheckedTransformer is wrapped in a
 * Validator that returns an empty string on success and otherwise its own one-line message, which
 * stands in for CLI11's longer one.
 */
#include "cli_options.hpp"

#include <CLI/CLI.hpp>
#include <utility>

#include "choice_option.hpp"
#include "ostrel_dat/ops/text_escape.hpp"

namespace ostrel_dat::cli {
namespace {

// Every type name, as the transformer maps it onto its value.
std::vector<std::pair<std::string, DatFileType>> type_names() {
  std::vector<std::pair<std::string, DatFileType>> out;
  // Scans every prefix byte, 0 to 255. A type is kept only when the classified type's value equals
  // the prefix itself, so each such type is listed once.
  for (std::uint32_t prefix = 0; prefix < 256; ++prefix) {
    const DatFileType type = classify_portal_prefix(static_cast<std::uint8_t>(prefix));
    if (type == DatFileType::Unknown || static_cast<std::uint32_t>(type) != prefix) continue;
    out.emplace_back(to_string(type), type);
  }
  // These types are appended after the scanned ones, with Unknown last, so each of them can also
  // be asked for by name.
  for (DatFileType type : {DatFileType::Landblock, DatFileType::LandblockInfo,
                           DatFileType::IndoorCell, DatFileType::Iteration, DatFileType::Unknown}) {
    out.emplace_back(to_string(type), type);
  }
  return out;
}

}  // namespace

CLI::Option* add_type_option(CLI::App& sub, std::vector<DatFileType>& types,
                             const std::string& description) {
  const auto names = type_names();
  std::string choices;
  for (const auto& [name, type] : names)
    choices += (choices.empty() ? "" : ", ") + name;
  // The transformer's own description and error list every name twice;
  // the choices go into the option's description once instead.
  const CLI::CheckedTransformer to_type(names, CLI::ignore_case);
  const CLI::Validator checked(
      [to_type](std::string& value) {
        // Copied first because the transformer rewrites `value` in place, and the message must
        // quote what was typed.
        const std::string given = value;
        // An empty result means the name was accepted.
        if (to_type(value).empty()) return std::string();
        return "unknown file type " + ops::quote_argument(given) + " (see 'ostrel-dat types')";
      },
      "");
  // allow_extra_args(false) makes each --type take exactly one name, so a positional that follows
  // is not swallowed.
  return sub.add_option("--type", types, description + "; one of " + choices + " (any case)")
      ->type_name("NAME")
      ->transform(checked)
      ->allow_extra_args(false);
}

CLI::Option* add_jobs_option(CLI::App& sub, unsigned& jobs, const std::string& description) {
  return sub.add_option("-j,--jobs", jobs, description)
      ->type_name("N")
      ->check(CLI::Range(1U, 1024U).description(""));
}

CLI::Option* add_color_option(CLI::App& sub, ColorWhen& when, const std::string& what) {
  const Choices<ColorWhen> choices{
      {"auto", ColorWhen::Auto}, {"always", ColorWhen::Always}, {"never", ColorWhen::Never}};
  return add_choice_option(sub, "--color,--colour", when, choices,
                           what + ": auto (on a terminal, unless NO_COLOR is set), always, never",
                           "WHEN");
}

CLI::Option* add_archive_argument(CLI::App& sub, std::filesystem::path& archive) {
  return sub.add_option("ARCHIVE", archive, "The .dat archive")->required()->type_name("");
}

}  // namespace ostrel_dat::cli
