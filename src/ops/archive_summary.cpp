// The archive summary: header, problems and per-type figures.
#include "ostrel_dat/ops/archive_summary.hpp"

#include <map>

#include "ostrel_dat/ops/archive_files.hpp"

namespace ostrel_dat::ops {

void TypeStats::add(const TypeStats& other) {
  files += other.files;
  stored_bytes += other.stored_bytes;
  // The expanded total stays known only when both sides know theirs; one unknown side makes the
  // sum unknown.
  expanded_bytes = expanded_bytes && other.expanded_bytes
                       ? std::optional(*expanded_bytes + *other.expanded_bytes)
                       : std::nullopt;
  compressed += other.compressed;
}

// Groups every entry by its file type in one pass; on a stop request it sets cancelled and keeps
// what was counted so far, while out.files still counts all entries.
ArchiveSummary summarise_archive(const DatDatabase& db, std::stop_token stop) {
  ArchiveSummary out;
  out.kind = db.dat_kind();
  out.file_size = db.file_size();
  out.files = db.files().size();
  out.header = db.header();
  out.header_problems = header_problems(db.header(), db.file_size());
  std::map<std::uint32_t, TypeStats> stats;
  for (const auto& [id, entry] : db.files()) {
    if (stop.stop_requested()) {
      out.cancelled = true;
      break;
    }
    // Keyed by the type's integer value so the map hands types out in ascending numeric order;
    // operator[] creates a type's figures the first time it is seen.
    TypeStats& s = stats[static_cast<std::uint32_t>(type_of(db, id))];
    s.files += 1;
    s.stored_bytes += entry.size;
    if (entry.is_compressed()) ++s.compressed;
    // Once a type's expanded total is unknown, declared_size is no longer asked for its later
    // entries.
    if (!s.expanded_bytes) continue;
    const auto expanded = db.declared_size(entry);
    s.expanded_bytes = expanded ? std::optional(*s.expanded_bytes + *expanded) : std::nullopt;
  }
  out.types.reserve(stats.size());
  for (const auto& [value, s] : stats) {
    out.types.push_back({static_cast<DatFileType>(value), s});
    // The total is summed from the per-type figures, in the same ascending order as out.types.
    out.total.add(s);
  }
  return out;
}

}  // namespace ostrel_dat::ops
