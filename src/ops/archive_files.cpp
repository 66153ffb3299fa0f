// Identifiers in order, and their types.
#include "ostrel_dat/ops/archive_files.hpp"

#include <algorithm>

namespace ostrel_dat::ops {

// Copies every id out of db.files() and sorts them ascending, so callers get the same order
// however the directory container iterates; reserving the entry count avoids regrowth.
std::vector<std::uint32_t> sorted_ids(const DatDatabase& db) {
  std::vector<std::uint32_t> ids;
  ids.reserve(db.files().size());
  for (const auto& [id, entry] : db.files())
    ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Keeps the ascending order of sorted_ids and tests each id with a linear search of `types`; an
// empty `types` gives an empty result.
std::vector<std::uint32_t> ids_of_types(const DatDatabase& db, std::span<const DatFileType> types) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t id : sorted_ids(db)) {
    if (std::find(types.begin(), types.end(), type_of(db, id)) != types.end()) out.push_back(id);
  }
  return out;
}

DatFileType type_of(const DatDatabase& db, std::uint32_t id) {
  return from_id_in_dat(id, db.dat_kind());
}

std::string_view type_name(DatFileType type) {
  const std::string_view name = to_string(type);
  // A type that to_string has no name for, returned as an empty view, prints as "Unknown".
  return name.empty() ? "Unknown" : name;
}

}  // namespace ostrel_dat::ops
