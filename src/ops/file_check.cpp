// The checks of one file: chain, expansion, string table.
#include "file_check.hpp"

#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/decompress.hpp"
#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/string_table_view.hpp"

namespace ostrel_dat::ops {
namespace {

// Whether the compressed `stored` bytes expand to exactly the size they
// declare, expanded into `expanded`; a reader given fewer bytes would work on
// a truncated payload.
bool expands_whole(std::span<const std::uint8_t> stored, std::vector<std::uint8_t>& expanded,
                   ChainCheck& result) {
  const std::optional<std::uint32_t> declared = declared_size(stored);
  if (!declared) {
    result.problems.push_back({std::nullopt, CheckKind::Expansion,
                               "compressed payload of " + std::to_string(stored.size()) +
                                   " bytes is too short to declare its size"});
    return false;
  }
  decompress_lrs_into(stored, expanded);
  if (expanded.size() != *declared) {
    result.problems.push_back({std::nullopt, CheckKind::Expansion,
                               "expands to " + std::to_string(expanded.size()) + " of the " +
                                   std::to_string(*declared) + " bytes it declares"});
    return false;
  }
  return true;
}

// The chain and its expansion checked in buffers from `scratch`, and nothing
// kept: an uncompressed chain is walked without reading its payload.
void check_unkept(const DatDatabase& db, const DatFileEntry& entry, BufferPool& scratch,
                  ChainCheck& result) {
  if (!entry.is_compressed()) {
    ChainWalk walk = db.walk_chain(entry);
    for (;;) {
      auto block = walk.next();
      if (!block) {
        result.problems.push_back({std::nullopt, CheckKind::Chain, block.error().message()});
        return;
      }
      if (!*block) return;
    }
  }
  BufferPool::Lease stored(scratch);
  BufferPool::Lease expanded(scratch);
  if (auto read = db.read_file_data_into(entry.offset, entry.size, *stored); !read) {
    result.problems.push_back({std::nullopt, CheckKind::Chain, read.error().message()});
    return;
  }
  expands_whole(*stored, *expanded, result);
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

ChainCheck check_chain(const DatDatabase& db, const DatFileEntry& entry, bool keep_payload,
                       BufferPool& scratch) {
  ChainCheck result;
  if (!keep_payload) {
    check_unkept(db, entry, scratch, result);
    return result;
  }
  auto stored = db.get_stored_file(entry);
  if (!stored) {
    result.problems.push_back({std::nullopt, CheckKind::Chain, stored.error().message()});
    return result;
  }
  if (!entry.is_compressed()) {
    result.payload = std::move(*stored);
    return result;
  }
  std::vector<std::uint8_t> expanded;
  if (expands_whole(*stored, expanded, result)) result.payload = std::move(expanded);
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
