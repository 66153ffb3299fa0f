// The comparison of two archives: each identifier on a worker, the results
// joined in identifier order.
#include "ostrel_dat/ops/archive_diff.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <iterator>

#include "file_copy.hpp"
#include "ostrel_dat/ops/archive_files.hpp"
#include "ostrel_dat/ops/expansion_budget.hpp"
#include "ostrel_dat/ops/ordered_parallel.hpp"
#include "ostrel_dat/ops/shared_chains.hpp"
#include "table_load.hpp"

namespace ostrel_dat::ops {
namespace {

// Describes one side of a file diff from its entry and its copy: the size of the copy's content
// and the copy's hash.
FileSide side_of(const DatFileEntry& entry, const FileCopy& copy) {
  return {entry, copy.content().size(), copy.hash()};
}

// Sizes are compared first. The empty case never reaches memcmp, because passing a null pointer to
// memcmp is undefined even with a length of 0, and an empty span may hold one.
bool equal_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

using Copies = SharedChains<FileCopy>;
using CopyPtr = std::shared_ptr<const FileCopy>;

// What one identifier contributes to the diff.
struct IdResult {
  std::optional<FileDiff> file;
  std::vector<KeyDiff> keys;
  std::vector<DiffProblem> problems;
};

// Compares one identifier across the two archives. Each archive has its own SharedChains cache of
// FileCopy objects, built over the same identifier list. Each copy's bytes_bound is the measure
// handed to the cache.
class IdComparer {
 public:
  IdComparer(const DatDatabase& old_db, const DatDatabase& new_db, const DiffOptions& options,
             const std::vector<std::uint32_t>& ids)
      : old_db_(old_db),
        new_db_(new_db),
        options_(options),
        old_copies_(old_db, ids, bytes_bound),
        new_copies_(new_db, ids, bytes_bound) {}

  // Identifiers come from either archive, so at least one of the two entries is found. When the
  // new one is missing, the old one is the side reported.
  IdResult compare(std::uint32_t id, ExpansionBudget& budget) {
    IdResult result;
    const auto old_it = old_db_.files().find(id);
    const auto new_it = new_db_.files().find(id);
    const DatFileEntry* old_entry = old_it == old_db_.files().end() ? nullptr : &old_it->second;
    const DatFileEntry* new_entry = new_it == new_db_.files().end() ? nullptr : &new_it->second;
    // Both copies in one lease: a worker holding one copy while it waits
    // for the other could wait on a worker doing the same.
    const auto lease = budget.acquire((old_entry ? fetch_cost(old_db_, *old_entry) : 0) +
                                      (new_entry ? fetch_cost(new_db_, *new_entry) : 0));
    // The old copy is fetched before the new one, and both are fetched inside the single lease
    // taken above.
    const CopyPtr old_copy = old_entry ? copy(*old_entry, false) : nullptr;
    const CopyPtr new_copy = new_entry ? copy(*new_entry, true) : nullptr;
    if (old_copy && new_copy) {
      compare_both(*old_entry, *old_copy, *new_entry, *new_copy, result);
    } else if (new_copy) {
      one_side(*new_entry, *new_copy, true, result);
    } else {
      one_side(*old_entry, *old_copy, false, result);
    }
    return result;
  }

 private:
  static std::uint64_t bytes_bound(const FileCopy& copy) { return copy.bytes_bound(); }

  // Picks the database and cache of the requested side. The lambda reads the entry from that
  // database when the cache asks for it.
  CopyPtr copy(const DatFileEntry& entry, bool in_new) {
    const DatDatabase& db = in_new ? new_db_ : old_db_;
    return (in_new ? new_copies_ : old_copies_).get(entry, [&] {
      return FileCopy::read(db, entry);
    });
  }

  // False, with the problem noted, when the copy could not be read.
  static bool readable(const DatFileEntry& entry, const FileCopy& copy, bool in_new,
                       IdResult& result) {
    // A non-null error means the copy could not be read. The problem is recorded against the side
    // the copy came from.
    if (copy.error() == nullptr) return true;
    result.problems.push_back({entry.id, in_new, *copy.error(), DiffProblemKind::Unreadable});
    return false;
  }

  DatFileType type_of(std::uint32_t id, bool in_new) const {
    return ops::type_of(in_new ? new_db_ : old_db_, id);
  }

  // Handles a file present in only one archive. The present side is filled in and the other stays
  // nullopt. For a wanted string table, its keys are diffed against a null table, so each key
  // comes out as added or removed.
  void one_side(const DatFileEntry& entry, const FileCopy& copy, bool in_new,
                IdResult& result) const {
    if (!readable(entry, copy, in_new, result)) return;
    FileDiff file{entry.id,
                  type_of(entry.id, in_new),
                  in_new ? FileChange::Added : FileChange::Removed,
                  std::nullopt,
                  std::nullopt,
                  {}};
    (in_new ? file.new_file : file.old_file) = side_of(entry, copy);
    if (wants_keys(file.type)) {
      auto table = parse_table(copy.content());
      if (table) {
        diff_keys(entry.id, in_new ? nullptr : &*table, in_new ? &*table : nullptr, result.keys);
      } else {
        // The file is still reported as added or removed, even though its table could not be
        // parsed.
        result.problems.push_back({entry.id, in_new, table.error(), DiffProblemKind::NotATable});
      }
    }
    result.file = std::move(file);
  }

  void compare_both(const DatFileEntry& old_entry, const FileCopy& old_copy,
                    const DatFileEntry& new_entry, const FileCopy& new_copy,
                    IdResult& result) const {
    // The old side is checked into a variable first, so the new side is always checked too. When
    // both copies are unreadable, both problems get recorded.
    const bool old_read = readable(old_entry, old_copy, false, result);
    if (!readable(new_entry, new_copy, true, result) || !old_read) return;
    // Starts out as a metadata change. If nothing turns out to differ, the function returns
    // without setting result.file.
    FileDiff file{new_entry.id,         type_of(new_entry.id, true),
                  FileChange::Metadata, std::nullopt,
                  std::nullopt,         {}};
    // Most files of two versions are stored alike and reported nowhere, so
    // their stored bytes are compared without expanding or hashing them.
    const bool same_store = old_entry.is_compressed() == new_entry.is_compressed() &&
                            equal_bytes(old_copy.stored(), new_copy.stored());
    // Equal stored bytes under the same compression flag give equal content. The new copy's size
    // and hash therefore serve for both sides, and the compression field cannot differ here.
    if (same_store) {
      file.fields = differing_fields(old_entry, new_entry, false);
      if (file.fields.empty()) return;
      file.old_file = side_of(old_entry, new_copy);
      file.new_file = side_of(new_entry, new_copy);
      result.file = std::move(file);
      return;
    }
    // Here the stored bytes differ. Equal content then means the file was only compressed
    // differently, and differing_fields reports that through `restored`.
    const bool same = same_content(old_copy, new_copy);
    file.fields = differing_fields(old_entry, new_entry, same);
    if (!same) {
      file.change = FileChange::Changed;
      if (wants_keys(file.type)) compare_tables(file.id, old_copy, new_copy, result);
    }
    file.old_file = side_of(old_entry, old_copy);
    file.new_file = side_of(new_entry, new_copy);
    result.file = std::move(file);
  }

  // `restored` tells that equal content lies in differing stored bytes,
  // which can only come of compressing it differently.
  static std::vector<std::string_view> differing_fields(const DatFileEntry& a,
                                                        const DatFileEntry& b, bool restored) {
    std::vector<std::string_view> fields;
    // Bit 0 is masked out of the flags comparison. Example: flags 0x5 and 0x4 both mask to 0x4, so
    // no flags change is reported.
    if ((a.bit_flags & ~1U) != (b.bit_flags & ~1U)) fields.push_back(kFieldFlags);
    if (a.is_compressed() != b.is_compressed() || restored) fields.push_back(kFieldCompression);
    if (a.timestamp != b.timestamp) fields.push_back(kFieldTimestamp);
    if (a.version != b.version) fields.push_back(kFieldVersion);
    return fields;
  }

  // Keys are diffed only for string tables, and only when the options ask for keys.
  bool wants_keys(DatFileType type) const {
    return options_.keys && type == DatFileType::StringTable;
  }

  void compare_tables(std::uint32_t id, const FileCopy& old_copy, const FileCopy& new_copy,
                      IdResult& result) const {
    // Both tables are parsed even when the first one fails, so a problem is noted for each side
    // that is not a table. Keys are diffed only when both tables parse.
    auto old_table = parse_table(old_copy.content());
    if (!old_table) result.problems.push_back({id, false, old_table.error(), DiffProblemKind::NotATable});
    auto new_table = parse_table(new_copy.content());
    if (!new_table) result.problems.push_back({id, true, new_table.error(), DiffProblemKind::NotATable});
    if (old_table && new_table) diff_keys(id, &*old_table, &*new_table, result.keys);
  }

  // Keys of the two tables (either may be missing) in ascending order. Texts
  // are compared as stored; only the entries that differ are decoded.
  void diff_keys(std::uint32_t id, const StringTableView* old_table,
                 const StringTableView* new_table, std::vector<KeyDiff>& out) const {
    using Entries = std::vector<const StringTableEntryView*>;
    const Entries old_entries = old_table ? old_table->latest_by_key() : Entries{};
    const Entries new_entries = new_table ? new_table->latest_by_key() : Entries{};
    auto old_it = old_entries.begin();
    auto new_it = new_entries.begin();
    // Merges two key-sorted lists. Example: old keys [1, 3] and new keys [2, 3] yield 1 removed,
    // then 2 added, then 3 compared, and key 3 is skipped if its stored entries match.
    while (old_it != old_entries.end() || new_it != new_entries.end()) {
      // Checked once per key, so a large table can be cut short. The consumer then drops this
      // identifier's result, because the stop was requested.
      if (options_.stop.stop_requested()) return;
      const StringTableEntryView* old_entry = nullptr;
      const StringTableEntryView* new_entry = nullptr;
      if (new_it == new_entries.end() ||
          (old_it != old_entries.end() && (*old_it)->key() < (*new_it)->key())) {
        old_entry = *old_it++;
      } else if (old_it == old_entries.end() || (*new_it)->key() < (*old_it)->key()) {
        new_entry = *new_it++;
      } else {
        old_entry = *old_it++;
        new_entry = *new_it++;
        // Keys present on both sides with identical stored entries produce no KeyDiff and are
        // never decoded.
        if (same_stored_entry(*old_entry, *new_entry)) continue;
      }
      // The key comes from whichever side has it. The change starts as Changed and is overridden
      // below when one side is missing.
      KeyDiff diff{id, (old_entry ? old_entry : new_entry)->key(), KeyChange::Changed,
                   std::nullopt, std::nullopt};
      if (old_entry == nullptr) diff.change = KeyChange::Added;
      if (new_entry == nullptr) diff.change = KeyChange::Removed;
      if (old_entry != nullptr) diff.old_entry = old_entry->to_owned();
      if (new_entry != nullptr) diff.new_entry = new_entry->to_owned();
      out.push_back(std::move(diff));
    }
  }

  const DatDatabase& old_db_;
  const DatDatabase& new_db_;
  const DiffOptions& options_;
  Copies old_copies_;
  Copies new_copies_;
};

// Identifiers of either archive, ascending, kept when the type filter
// allows them (judged in the new archive when the file is there).
std::vector<std::uint32_t> ids_to_compare(const DatDatabase& old_db, const DatDatabase& new_db,
                                          const std::vector<DatFileType>& types) {
  // set_union needs sorted inputs and emits an identifier present in both lists once. Example: [1,
  // 2, 4] and [2, 3] give [1, 2, 3, 4].
  std::vector<std::uint32_t> ids = sorted_ids(old_db);
  const std::vector<std::uint32_t> more = sorted_ids(new_db);
  std::vector<std::uint32_t> merged;
  merged.reserve(ids.size() + more.size());
  std::set_union(ids.begin(), ids.end(), more.begin(), more.end(), std::back_inserter(merged));
  // With no type filter, every identifier is compared.
  if (types.empty()) return merged;
  std::erase_if(merged, [&](std::uint32_t id) {
    // The type is taken from the new archive when the file is there, otherwise from the old one.
    const DatFileType type = type_of(new_db.files().contains(id) ? new_db : old_db, id);
    return std::find(types.begin(), types.end(), type) == types.end();
  });
  return merged;
}

}  // namespace

ArchiveDiff diff_archives(const DatDatabase& old_db, const DatDatabase& new_db,
                          const DiffOptions& options) {
  const std::vector<std::uint32_t> ids = ids_to_compare(old_db, new_db, options.types);
  // The comparer's caches and the expansion budget are shared by all workers. Results are
  // delivered to the second lambda in index order, which is ascending identifier order.
  IdComparer comparer(old_db, new_db, options, ids);
  ExpansionBudget budget;
  ArchiveDiff diff;
  run_in_order(
      ids.size(), options.jobs,
      [&](std::size_t i) {
        // Once a stop is requested, the remaining identifiers return an empty result without
        // reading anything.
        if (options.stop.stop_requested()) return IdResult{};
        try {
          return comparer.compare(ids[i], budget);
        } catch (const std::exception& e) {
          // Most likely memory for a huge file; the other files still count.
          IdResult failed;
          // The failure is recorded as an unreadable problem on the old side, whichever archive
          // caused it.
          failed.problems.push_back({ids[i], false, e.what(), DiffProblemKind::Unreadable});
          return failed;
        }
      },
      [&](std::size_t, IdResult result) {
        // A file whose comparison was cut short is left out whole.
        if (options.stop.stop_requested()) {
          // Returning false tells run_in_order to stop delivering results. Whatever was already
          // appended stays in the diff.
          diff.cancelled = true;
          return false;
        }
        // Moving the result in keeps each identifier's file, keys and problems together, in
        // identifier order.
        if (result.file) diff.files.push_back(std::move(*result.file));
        std::move(result.keys.begin(), result.keys.end(), std::back_inserter(diff.keys));
        std::move(result.problems.begin(), result.problems.end(),
                  std::back_inserter(diff.problems));
        return true;
      });
  return diff;
}

std::string_view change_name(FileChange change) {
  switch (change) {
    case FileChange::Added:
      return "added";
    case FileChange::Removed:
      return "removed";
    case FileChange::Changed:
      return "changed";
    case FileChange::Metadata:
      break;
  }
  return "metadata";
}

std::string_view change_name(KeyChange change) {
  switch (change) {
    case KeyChange::Added:
      return "added";
    case KeyChange::Removed:
      return "removed";
    case KeyChange::Changed:
      break;
  }
  return "changed";
}

std::array<std::size_t, 4> files_by_change(const ArchiveDiff& diff) {
  // Each count is indexed by the change's underlying value. Every FileChange must therefore
  // convert to an index below 4.
  std::array<std::size_t, 4> counts{};
  for (const FileDiff& f : diff.files)
    ++counts[static_cast<std::size_t>(f.change)];
  return counts;
}

std::array<std::size_t, 3> keys_by_change(const ArchiveDiff& diff) {
  // Indexed by the change's underlying value, so every KeyChange must convert to an index below 3.
  std::array<std::size_t, 3> counts{};
  for (const KeyDiff& k : diff.keys)
    ++counts[static_cast<std::size_t>(k.change)];
  return counts;
}

std::size_t unreadable_files(const ArchiveDiff& diff) {
  std::size_t count = 0;
  std::optional<std::uint32_t> last;
  // Problems come by ascending id, so an id's two copies are neighbours.
  for (const DiffProblem& p : diff.problems) {
    // Counts distinct identifiers with at least one unreadable problem. Example: problems (7,
    // unreadable old), (7, unreadable new), (9, not a table) count as 1.
    if (p.kind != DiffProblemKind::Unreadable || p.id == last) continue;
    ++count;
    last = p.id;
  }
  return count;
}

}  // namespace ostrel_dat::ops
