// The checks of one file: chain, expansion, string table.
#include "file_check.hpp"

#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/decompress.hpp"
#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/string_table_view.hpp"

namespace ostrel_dat::ops {
namespace {

// The payload as readers see it: the stored bytes, expanded when compressed.
// Nothing when expansion does not give exactly the declared size, since a
// reader would then work on a truncated payload.
std::optional<std::vector<std::uint8_t>> expand(const DatFileEntry& entry,
                                                std::vector<std::uint8_t> stored,
                                                ChainCheck& result) {
  if (!entry.is_compressed()) return stored;
  const std::optional<std::uint32_t> declared = declared_size(stored);
  if (!declared) {
    result.problems.push_back({std::nullopt, CheckKind::Expansion,
                               "compressed payload of " + std::to_string(stored.size()) +
                                   " bytes is too short to declare its size"});
    return std::nullopt;
  }
  std::vector<std::uint8_t> expanded = decompress_lrs(stored);
  if (expanded.size() != *declared) {
    result.problems.push_back({std::nullopt, CheckKind::Expansion,
                               "expands to " + std::to_string(expanded.size()) + " of the " +
                                   std::to_string(*declared) + " bytes it declares"});
    return std::nullopt;
  }
  return expanded;
}

// The table is checked in place: its texts are never decoded, since any
// UTF-16 decodes.
void check_string_table(std::uint32_t id, std::span<const std::uint8_t> payload,
                        FileCheck& result) {
  const auto view = StringTableView::parse(payload);
  if (!view) {
    result.problems.push_back(
        {id, CheckKind::StringTable, "does not parse: " + view.error().message()});
    return;
  }
  result.language = view->language();
  if (view->id() != id) {
    result.problems.push_back({id, CheckKind::StringTable,
                               "names itself " + hex_id(view->id()) + " instead of its own ID"});
  }
  if (!view->whole()) {
    result.problems.push_back({id, CheckKind::StringTable,
                               "parser stopped at " + std::to_string(view->consumed()) + " of " +
                                   std::to_string(view->payload_size()) + " bytes"});
  }
}

}  // namespace

ChainCheck check_chain(const DatDatabase& db, const DatFileEntry& entry) {
  ChainCheck result;
  auto stored = db.get_stored_file(entry);
  if (!stored) {
    result.problems.push_back({std::nullopt, CheckKind::Chain, stored.error().message()});
    return result;
  }
  result.payload = expand(entry, std::move(*stored), result);
  return result;
}

FileCheck check_file(const DatFileEntry& entry, DatFileType type, const ChainCheck& chain) {
  FileCheck result;
  result.compressed = entry.is_compressed();
  result.string_table = type == DatFileType::StringTable;
  result.problems = chain.problems;
  for (CheckProblem& problem : result.problems)
    problem.id = entry.id;
  if (chain.payload && result.string_table) check_string_table(entry.id, *chain.payload, result);
  return result;
}

}  // namespace ostrel_dat::ops
