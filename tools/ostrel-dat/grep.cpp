// ostrel-dat grep: texts (or raw bytes) that match a pattern, one line per
// matching text, located as 0xTABLE/0xKEY/N (the same address a PO export
// uses as msgctxt). The exit status is grep's: 0 when something matched, 1
// when nothing did, 2 on trouble (which wins, as in grep).
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive.hpp"
#include "cli_options.hpp"
#include "commands.hpp"
#include "file_id.hpp"
#include "file_problems.hpp"
#include "json_output.hpp"
#include "search_json.hpp"
#include "output.hpp"
#include "ostrel_dat/ops/text_escape.hpp"
#include "ostrel_dat/ops/text_search.hpp"

namespace ostrel_dat::cli {
namespace {

using ops::CompiledSearch;
using ops::SearchHit;
using ops::SearchOptions;
using ops::SearchProblem;
using ops::SearchSummary;
using render::write_json_line;

// Status codes as grep uses them; run_grep returns kExitTrouble over kExitMatched when both apply.
constexpr int kExitMatched = 0;
constexpr int kExitNoMatch = 1;
constexpr int kExitTrouble = 2;

struct GrepOptions {
  SearchOptions search;
  std::vector<std::filesystem::path> archives;
  bool count = false;
  bool json = false;
  ColorWhen color = ColorWhen::Auto;
  // hardware_concurrency may return 0, so at least one job is kept.
  unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
};

// GNU grep's default colours: file names magenta, separators cyan, matches
// bold red.
struct Palette {
  // Escape sequences written around parts of a line; all four stay empty when colour is off, so
  // callers can concatenate them unconditionally.
  std::string name, separator, match, reset;
};

Palette palette(ColorWhen when) {
  if (!color_wanted(when)) return {};
  // ANSI SGR codes for magenta, cyan, bold red and reset, in the field order of Palette.
  return {"\x1b[35m", "\x1b[36m", "\x1b[01;31m", "\x1b[m"};
}

// The text with control characters escaped (a text may hold line breaks,
// and escape sequences must not reach the terminal), its matches painted.
std::string painted_text(const SearchHit& hit, const Palette& colors) {
  std::string out;
  std::size_t pos = 0;
  // Walks the match spans in order, escaping the text between them. For "abcdef" with one match
  // [2,4) it builds esc("ab"), match colour, esc("cd"), reset, esc("ef").
  for (const CompiledSearch::Span& m : hit.matches) {
    out += ops::escape_for_terminal(std::string_view(hit.text).substr(pos, m.begin - pos));
    // An empty match gets no colour codes, but pos still moves to its end.
    if (m.end > m.begin) {
      out += colors.match;
      out += ops::escape_for_terminal(std::string_view(hit.text).substr(m.begin, m.end - m.begin));
      out += colors.reset;
    }
    pos = m.end;
  }
  out += ops::escape_for_terminal(std::string_view(hit.text).substr(pos));
  return out;
}

std::string location(const SearchHit& hit) {
  // Hits outside string tables carry a byte offset instead of a key and variant, giving
  // 0xID@OFFSET.
  if (!hit.in_text) return hex_id(hit.file) + '@' + std::to_string(hit.offset);
  return hex_id(hit.file) + '/' + hex_id(hit.key) + '/' +
         std::to_string(hit.variant);
}

nlohmann::ordered_json hit_json(const std::string& archive, const SearchHit& hit) {
  nlohmann::ordered_json out;
  out["archive"] = archive;
  // The archive goes first so that it leads each JSON line, with the hit's fields after it.
  out.update(render::search_hit_json(hit));
  return out;
}

// Searches one archive and prints what it finds; the hit count, or nothing
// when the archive could not be searched at all.
std::optional<std::size_t> grep_archive(const GrepOptions& options, const CompiledSearch& search,
                                        const std::filesystem::path& path, bool prefix,
                                        const Palette& colors, bool& trouble) {
  // When the archive cannot be opened, nothing is returned, and run_grep turns that into exit
  // status 2.
  auto db = open_archive(path, OpenOptions{.read_ahead = true});
  if (!db) return std::nullopt;
  // JSON carries the path as given; messages and line prefixes are for
  // people.
  const std::string name = path.string();
  const std::string shown = archive_name(path);
  // With a single archive head is empty, so lines start directly with the location.
  const std::string head =
      prefix ? colors.name + name + colors.reset + colors.separator + ':' + colors.reset : "";
  // Writes one hit as a JSON line or as "head location:text". It returns true for every hit, and
  // search_archive receives it as its per-hit callback.
  auto print = [&](const SearchHit& hit) {
    if (options.json) {
      write_json_line(std::cout, hit_json(name, hit));
    } else {
      std::cout << head << location(hit) << colors.separator << ':' << colors.reset
                << painted_text(hit, colors) << '\n';
    }
    return true;
  };
  // Count mode prints nothing per hit and only uses the summary's totals. Otherwise search_archive
  // calls print for each hit as it finds them, spread over options.jobs.
  const SearchSummary summary = options.count ? ops::count_matches(*db, search, options.jobs)
                                              : ops::search_archive(*db, search, options.jobs, print);
  // Problems are reported only after the search, so their capped lines on standard error follow
  // the hits written to standard output.
  FileProblems problems(*db, shown, "ostrel-dat: " + shown + ": ");
  for (const SearchProblem& p : summary.problems)
    problems.report(p.file, p.message);
  problems.finish();
  // Any file that could not be searched makes the whole run end with status 2, even if other files
  // matched.
  if (!summary.problems.empty()) {
    std::cerr << "ostrel-dat: " << shown << ": " << summary.problems.size()
              << (summary.problems.size() == 1 ? " file" : " files")
              << " could not be searched\n";
    trouble = true;
  }
  // In count mode each archive gets one line (or JSON object) with its total, prefixed like a hit
  // line when there are several archives.
  if (options.count) {
    if (options.json) {
      write_json_line(std::cout, {{"archive", name}, {"count", summary.hits}});
    } else {
      std::cout << head << summary.hits << '\n';
    }
  }
  return summary.hits;
}

int run_grep(const GrepOptions& options) {
  // The pattern is compiled once for all archives; a bad pattern exits with status 2 before any
  // archive is opened.
  auto search = CompiledSearch::compile(options.search);
  if (!search) {
    std::cerr << "ostrel-dat: invalid pattern: " << search.error() << '\n';
    return kExitTrouble;
  }
  // JSON output is never coloured, so escape sequences cannot end up inside JSON strings.
  const Palette colors = palette(options.json ? ColorWhen::Never : options.color);
  bool trouble = false;
  bool matched = false;
  for (const auto& path : options.archives) {
    // Lines carry the archive name only when more than one archive is searched, as grep does with
    // several files.
    auto hits = grep_archive(options, *search, path, options.archives.size() > 1, colors, trouble);
    // An archive that fails to open does not stop the others from being searched.
    if (!hits) trouble = true;
    if (hits && *hits > 0) matched = true;
  }
  if (trouble) return kExitTrouble;
  return matched ? kExitMatched : kExitNoMatch;
}

}  // namespace

void add_grep_command(CLI::App& app, Action& action) {
  // The options live in a shared_ptr because CLI11 writes into them during parsing and the stored
  // action reads them after add_grep_command has returned.
  auto options = std::make_shared<GrepOptions>();
  CLI::App* sub = app.add_subcommand(
      "grep",
      "Search the texts of every string table (or, with --type, the bytes of other files) "
      "for an RE2 pattern; one line per matching text: 0xTABLE/0xKEY/VARIANT:text");
  sub->add_option("PATTERN", options->search.pattern, "RE2 syntax, matched against UTF-8 text")
      ->required()
      ->type_name("");
  sub->add_option("ARCHIVE", options->archives,
                  "The .dat archives; with several, each line starts with ARCHIVE:")
      ->required()
      ->type_name("");
  sub->add_flag("-i,--ignore-case", options->search.ignore_case,
                "Ignore case, also of letters beyond ASCII");
  sub->add_flag("-F,--fixed-strings", options->search.fixed_strings,
                "The pattern is a plain string, not a regular expression");
  sub->add_flag("-w,--word-regexp", options->search.whole_words,
                "Match only whole words (not next to a letter, digit or _)");
  sub->add_flag("-c,--count", options->count, "Print only the number of matching texts");
  add_type_option(*sub, options->search.types,
                  "Search files of this type (repeatable); types other than StringTable are "
                  "searched byte by byte, and lines then read 0xID@OFFSET:match");
  sub->add_flag("--json", options->json,
                "JSON Lines: {archive, table, key, variant, text} per matching text");
  add_color_option(*sub, options->color, "Highlight matches");
  add_jobs_option(*sub, options->jobs);
  sub->footer(
      "Exit status: 0 something matched, 1 nothing matched, 2 a usage error or trouble (an "
      "archive or one of its files that cannot be read), even when something matched.\n");
  // Parsing only records what to run in `action`, captured by reference, so the caller's `action`
  // must outlive the parse.
  sub->callback([options, &action] { action = [options] { return run_grep(*options); }; });
}

}  // namespace ostrel_dat::cli
