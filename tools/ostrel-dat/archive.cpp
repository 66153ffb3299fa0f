#include "archive.hpp"

#include <algorithm>
#include <iostream>

namespace ostrel_dat::cli {

std::optional<DatDatabase> open_archive(const std::filesystem::path& path) {
  auto db = DatDatabase::open(path);
  if (db) return std::move(*db);
  // A PathError's message already names the path.
  std::cerr << "ostrel-dat: ";
  if (db.error().kind() != DatErrorKind::PathError) std::cerr << path.string() << ": ";
  std::cerr << db.error().message() << '\n';
  return std::nullopt;
}

std::vector<std::uint32_t> sorted_ids(const DatDatabase& db) {
  std::vector<std::uint32_t> ids;
  ids.reserve(db.files().size());
  for (const auto& [id, entry] : db.files())
    ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

DatFileType file_type_of(const DatDatabase& db, std::uint32_t id) {
  return from_id_in_dat(id, db.dat_kind());
}

std::string_view type_name(DatFileType type) {
  std::string_view name = to_string(type);
  return name.empty() ? "Unknown" : name;
}

std::optional<std::vector<DatFileType>> parse_type_filter(const std::vector<std::string>& names) {
  std::vector<DatFileType> types;
  for (const std::string& name : names) {
    auto type = parse_file_type(name);
    if (!type) {
      std::cerr << "ostrel-dat: unknown file type '" << name
                << "' (expected a type name such as StringTable or Texture)\n";
      return std::nullopt;
    }
    types.push_back(*type);
  }
  return types;
}

std::vector<std::uint32_t> ids_of_types(const DatDatabase& db,
                                        const std::vector<DatFileType>& types) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t id : sorted_ids(db)) {
    if (std::find(types.begin(), types.end(), file_type_of(db, id)) != types.end()) {
      out.push_back(id);
    }
  }
  return out;
}

bool all_present(const DatDatabase& db, const std::vector<std::uint32_t>& ids) {
  for (std::uint32_t id : ids) {
    if (!db.files().contains(id)) {
      std::cerr << "ostrel-dat: " << DatError::not_found(id).message() << '\n';
      return false;
    }
  }
  return true;
}

}  // namespace ostrel_dat::cli
