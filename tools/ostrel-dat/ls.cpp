// ostrel-dat ls: one line (or record) per file, by ascending identifier.
//
// Text columns have fixed widths, so listings of two archives line up and
// can be compared line by line; the header row is for people and appears
// only on a terminal. TSV and JSON Lines leave out the offset, which
// changes whenever an archive is rewritten, so that they diff cleanly.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive.hpp"
#include "choice_option.hpp"
#include "cli_options.hpp"
#include "commands.hpp"
#include "exit_status.hpp"
#include "file_id.hpp"
#include "json_output.hpp"
#include "ostrel_dat/ops/content_hash.hpp"
#include "output.hpp"
#include "time_text.hpp"

namespace ostrel_dat::cli {
namespace {

using render::iso_time;
using render::write_json_line;

// Text is the default; run_ls turns Json on when --json is given.
enum class ListFormat { Text, Tsv, Json, Jsonl };

// Filled by the parser through a shared_ptr in add_ls_command; run_ls works on its own copy, in
// which it may change format and expanded_size before anything is printed.
struct LsOptions {
  std::filesystem::path archive;
  std::vector<DatFileType> types;
  ListFormat format = ListFormat::Text;
  // Folded into format by run_ls; the parser lets --json and --format not be given together.
  bool json = false;
  bool hash = false;
  bool expanded_size = false;
  bool with_time = false;  // --time
  // hardware_concurrency may report 0, so the max keeps at least one reading thread.
  unsigned jobs = std::max(1U, std::thread::hardware_concurrency());
};

// entry points into the opened database's file table, so a Row is only used inside run_ls while db
// lives.
struct Row {
  const DatFileEntry* entry = nullptr;
  DatFileType type = DatFileType::Unknown;
  // What reading the file tells: only fetched when asked for; empty then
  // too when the file is unreadable.
  std::optional<ops::FileContent> content;
};

// TSV keeps the number, for scripts, unless asked for the time.
std::string tsv_time(const LsOptions& options, std::uint32_t timestamp) {
  return options.with_time ? iso_time(timestamp) : std::to_string(timestamp);
}

// width is a minimum, not a limit: a longer cell is printed whole and pushes the rest of its line
// right.
struct Column {
  const char* title;
  std::size_t width;
  bool right;
};

// The widest value of each column: ten digits hold any 32-bit number, and
// CombatManeuverTable is the longest type name.
constexpr Column kId{"ID", 10, false};
constexpr Column kType{"TYPE", 19, false};
constexpr Column kSize{"SIZE", 10, true};
constexpr Column kCompressed{"C", 1, false};
constexpr Column kFlags{"FLAGS", 10, false};
constexpr Column kTime{"TIME", 20, false};
constexpr Column kExpanded{"EXPANDED", 10, true};
// Sixteen hex digits hold a 64-bit hash.
constexpr Column kHash{"XXH3", 16, false};

// The order must match text_cells, since print_fixed pairs columns and cells by index; optional
// columns come last in the same order in both.
std::vector<Column> text_columns(const LsOptions& options) {
  std::vector<Column> columns{kId, kType, kSize, kCompressed, kFlags, kTime};
  if (options.expanded_size) columns.push_back(kExpanded);
  if (options.hash) columns.push_back(kHash);
  return columns;
}

// Cells are joined by two spaces and padded to their column's width, on the left for right-aligned
// columns. A SIZE of "1234" (width 10, right) becomes six spaces then "1234"; an ID cell is
// followed by blanks up to width 10.
void print_fixed(const std::vector<Column>& columns, const std::vector<std::string>& cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += "  ";
    // The comparison keeps the unsigned subtraction from wrapping when a cell is wider than its
    // column.
    const std::size_t pad =
        cells[i].size() < columns[i].width ? columns[i].width - cells[i].size() : 0;
    if (columns[i].right) line.append(pad, ' ');
    line += cells[i];
    if (!columns[i].right) line.append(pad, ' ');
  }
  // Dropping trailing blanks keeps a left-aligned last column, such as TIME, from ending every
  // line in padding.
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  std::cout << line << '\n';
}

// "?" stands where a file could not be read, so the line still has one cell per column.
std::vector<std::string> text_cells(const LsOptions& options, const Row& row) {
  const DatFileEntry& e = *row.entry;
  std::vector<std::string> cells{hex_id(e.id),        std::string(type_name(row.type)),
                                 std::to_string(e.size),      e.is_compressed() ? "C" : "-",
                                 hex_id(e.bit_flags), iso_time(e.timestamp)};
  if (options.expanded_size) cells.push_back(row.content ? std::to_string(row.content->size) : "?");
  if (options.hash) cells.push_back(row.content ? hex64(row.content->hash) : "?");
  return cells;
}

// Unlike text, TSV carries the version and always prints its header, so scripts can find columns
// by name.
std::string tsv_header(const LsOptions& options) {
  std::string out = "id\ttype\tsize\tcompressed\tflags\ttimestamp\tversion";
  if (options.expanded_size) out += "\texpanded_size";
  if (options.hash) out += "\txxh3";
  return out;
}

// An unread file gives an empty field rather than dropping it, so each row keeps as many fields as
// the header.
std::string tsv_line(const LsOptions& options, const Row& row) {
  const DatFileEntry& e = *row.entry;
  std::string out = hex_id(e.id) + '\t' + std::string(type_name(row.type)) + '\t' +
                    std::to_string(e.size) + '\t' + (e.is_compressed() ? "1" : "0") + '\t' +
                    hex_id(e.bit_flags) + '\t' + tsv_time(options, e.timestamp) + '\t' +
                    std::to_string(e.version);
  if (options.expanded_size) out += '\t' + (row.content ? std::to_string(row.content->size) : "");
  if (options.hash) out += '\t' + (row.content ? hex64(row.content->hash) : "");
  return out;
}

// with_offset is true only for the single JSON array; JSON Lines leave the offset out. Content
// that could not be read appears as null.
nlohmann::ordered_json row_json(const LsOptions& options, const Row& row, bool with_offset) {
  const DatFileEntry& e = *row.entry;
  nlohmann::ordered_json out;
  render::put_id(out, "id", e.id);
  out["type"] = type_name(row.type);
  out["size"] = e.size;
  out["compressed"] = e.is_compressed();
  // Flags are a plain number here, while text and TSV show them through hex_id.
  out["flags"] = e.bit_flags;
  out["timestamp"] = e.timestamp;
  if (options.with_time) out["time"] = iso_time(e.timestamp);
  out["version"] = e.version;
  if (with_offset) out["offset"] = e.offset;
  if (options.expanded_size) {
    out["expanded_size"] = row.content ? nlohmann::ordered_json(row.content->size) : nullptr;
  }
  if (options.hash) {
    out["xxh3"] = row.content ? nlohmann::ordered_json(hex64(row.content->hash)) : nullptr;
  }
  return out;
}

// Opens the archive, picks and orders the identifiers, prints any header, then one row per
// identifier, reading contents in parallel only when a size or hash is wanted. Returns
// kExitProblems if any file could not be read, otherwise kExitOk.
int run_ls(LsOptions options) {
  // read_ahead follows --hash alone; it is decided before --hash also switches on expanded_size
  // below.
  auto db = open_archive(options.archive, OpenOptions{.read_ahead = options.hash});
  // An archive that cannot be opened ends the command before any output, with the status
  // exit_status gives its error.
  if (!db) return exit_status(db.error());
  const std::vector<std::uint32_t> ids =
      options.types.empty() ? sorted_ids(*db) : ids_of_types(*db, options.types);
  if (options.json) options.format = ListFormat::Json;
  // The hash goes with the size of what was hashed.
  if (options.hash) options.expanded_size = true;
  const bool read_content = options.expanded_size;

  const std::vector<Column> columns = text_columns(options);
  // Only the JSON format opens an array here; it is closed after the last row.
  std::optional<render::JsonArrayWriter> array;
  switch (options.format) {
    case ListFormat::Text:
      // Piped output gets data rows only, so two listings compare line by line without a title
      // row.
      if (stdout_is_terminal()) {
        std::vector<std::string> titles;
        for (const Column& c : columns)
          titles.emplace_back(c.title);
        print_fixed(columns, titles);
      }
      break;
    case ListFormat::Tsv:
      std::cout << tsv_header(options) << '\n';
      break;
    case ListFormat::Json:
      array.emplace(std::cout);
      break;
    case ListFormat::Jsonl:
      break;
  }

  int status = kExitOk;
  // Every row, read or not, goes through this one switch, so all formats keep the same row order.
  auto print = [&](const Row& row) {
    switch (options.format) {
      case ListFormat::Text:
        print_fixed(columns, text_cells(options, row));
        break;
      case ListFormat::Tsv:
        std::cout << tsv_line(options, row) << '\n';
        break;
      case ListFormat::Json:
        array->add(row_json(options, row, true));
        break;
      case ListFormat::Jsonl:
        write_json_line(std::cout, row_json(options, row, false));
        break;
    }
  };
  auto row_of = [&](std::uint32_t id) {
    return Row{&db->files().at(id), type_of(*db, id), std::nullopt};
  };
  if (read_content) {
    // The callback's index i points into ids, so rows are named by ids[i].
    ops::hash_files(*db, ids, options.jobs,
                    [&](std::size_t i, const std::expected<ops::FileContent, DatError>& content) {
                      Row row = row_of(ids[i]);
                      if (content) {
                        row.content = *content;
                      } else {
                        std::cerr << "ostrel-dat: " << hex_id(ids[i]) << ": "
                                  << content.error().message() << '\n';
                        status = kExitProblems;
                      }
                      print(row);
                      return true;
                    });
  } else {
    for (std::uint32_t id : ids)
      print(row_of(id));
  }
  // Closes the array opened before the first row; the other formats need no closing.
  if (array) array->finish();
  return status;
}

}  // namespace

// Registers the subcommand and its options. Parsing only stores an action; main runs it after the
// whole command line has been accepted.
void add_ls_command(CLI::App& app, Action& action) {
  auto options = std::make_shared<LsOptions>();
  CLI::App* sub = app.add_subcommand(
      "ls",
      "List the files by identifier: ID, type, stored size, compressed (C), raw flags, timestamp");
  add_archive_argument(*sub, options->archive);
  add_type_option(*sub, options->types, "Only files of this type (repeatable)");
  const Choices<ListFormat> formats{{"text", ListFormat::Text},
                                    {"tsv", ListFormat::Tsv},
                                    {"json", ListFormat::Json},
                                    {"jsonl", ListFormat::Jsonl}};
  CLI::Option* format =
      add_choice_option(*sub, "--format", options->format, formats,
                        "text: fixed columns, with a header row on a terminal; tsv: a header row, "
                        "then one row per file; json: one array; jsonl: one object per line. "
                        "tsv and jsonl leave out offsets, so listings of two archives diff cleanly",
                        "FORMAT");
  // excludes makes the parser reject --json together with --format, so run_ls can simply override
  // format.
  sub->add_flag("--json", options->json, "Same as --format json")->excludes(format);
  sub->add_flag("--hash", options->hash,
                "Add the expanded size and the XXH3-64 hash of the expanded bytes (reads every "
                "file)");
  sub->add_flag("--expanded-size", options->expanded_size,
                "Add the size of the expanded bytes (reads every file)");
  sub->add_flag("--time", options->with_time,
                "TSV shows timestamps as ISO 8601 UTC times (2008-07-30T12:34:56Z) instead of "
                "seconds since 1970, and JSON adds them as \"time\"; text output always shows "
                "them so");
  add_jobs_option(*sub, options->jobs,
                  "Threads that read files for --hash and --expanded-size (default: the number "
                  "of cores)");
  sub->footer(kExitStatusHelp);
  // The action copies the parsed options into run_ls, which is free to change its copy.
  sub->callback([options, &action] { action = [options] { return run_ls(*options); }; });
}

}  // namespace ostrel_dat::cli
