// An export of a whole archive's string tables, and the formats' names.
#include <algorithm>
#include <array>
#include <utility>

#include "ostrel_dat/ops/archive_files.hpp"
#include "ostrel_dat/ops/shared_chains.hpp"
#include "ostrel_dat/ops/string_export.hpp"
#include "table_load.hpp"

namespace ostrel_dat::ops {
namespace {

// Each format's name, scanned in both directions: format_name looks up by value and
// parse_strings_format by name, so a format missing from this array has no name to parse and
// prints as "text".
constexpr std::array<std::pair<StringsFormat, std::string_view>, 6> kFormatNames{{
    {StringsFormat::Text, "text"},
    {StringsFormat::Tsv, "tsv"},
    {StringsFormat::Csv, "csv"},
    {StringsFormat::Json, "json"},
    {StringsFormat::Jsonl, "jsonl"},
    {StringsFormat::Po, "po"},
}};

// Only ASCII A to Z are folded, and other bytes must match exactly; strings of different lengths
// never compare equal, so "JSON" matches "json" but "jsonl" does not match "json".
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::string_view format_name(StringsFormat format) {
  for (const auto& [value, name] : kFormatNames) {
    if (value == format) return name;
  }
  // A value with no row here falls back to "text" rather than an empty name.
  return "text";
}

std::optional<StringsFormat> parse_strings_format(std::string_view name) {
  // The first row whose name matches wins; "Tsv" gives StringsFormat::Tsv, while "ts" or "" gives
  // nothing.
  for (const auto& [value, known] : kFormatNames) {
    if (same_ignoring_case(name, known)) return value;
  }
  return std::nullopt;
}

std::string source_name(const std::filesystem::path& archive) {
  std::string name = archive.filename().string();
  for (char& c : name) {
    // Bytes below 0x20 and DEL become '?', so "a\tb.dat" gives "a?b.dat"; bytes of 0x80 and above
    // are kept, which leaves UTF-8 names whole.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return name;
}

ExportSummary export_strings(const DatDatabase& db, std::span<const std::uint32_t> ids,
                             StringsFormat format, ByteSink& sink, const ExportOptions& options) {
  std::vector<std::uint32_t> selected(ids.begin(), ids.end());
  // No ids means every string table of the archive; given ids are sorted and deduplicated, so {5,
  // 3, 5} exports 3 then 5, each once.
  if (selected.empty()) {
    const DatFileType tables[] = {DatFileType::StringTable};
    selected = ids_of_types(db, tables);
  } else {
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  }
  ExportSummary summary;
  const auto writer = make_strings_writer(format, sink, options.source_name);
  // A table that several entries share is read once and kept for the last
  // of them.
  using Loaded = std::expected<LoadedStringTable, std::string>;
  // The cost a shared table is weighed by: its payload size once loaded, and 0 for a load that
  // failed.
  SharedChains<Loaded> tables(db, selected, [](const Loaded& table) -> std::uint64_t {
    return table ? table->view().payload_size() : 0;
  });
  for (std::uint32_t id : selected) {
    // Cancellation is checked before each table; the loop only breaks, so finish() below still
    // closes the document.
    if (options.stop.stop_requested()) {
      summary.cancelled = true;
      break;
    }
    const DatFileEntry& entry = db.files().at(id);
    const auto table = tables.get(entry, [&] { return load_table(db, entry); });
    // A table that fails to load is counted and reported, and the export goes on with the next
    // one.
    if (!*table) {
      ++summary.problems;
      if (options.on_problem) options.on_problem({id, table->error()});
      continue;
    }
    writer->table(id, (*table)->view());
    ++summary.tables;
  }
  writer->finish();
  summary.left_out = writer->left_out();
  return summary;
}

}  // namespace ostrel_dat::ops
