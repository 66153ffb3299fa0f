#include "mounted_archive.hpp"

#include <sstream>

#include "file_payload.hpp"
#include "header_check.hpp"
#include "info_json.hpp"
#include "json_output.hpp"
#include "string_export.hpp"
#include "string_table_load.hpp"

namespace ostrel_dat::cli::mount {

ArchiveReads::ArchiveReads(std::vector<MountedArchive> archives, std::uint64_t cache_bytes)
    : archives_(std::move(archives)) {
  const std::uint64_t share = cache_bytes / std::max<std::size_t>(archives_.size(), 1);
  for (std::size_t i = 0; i < archives_.size(); ++i)
    caches_.push_back(std::make_unique<ExpandedFileCache>(share));
}

std::expected<SharedBytes, DatError> ArchiveReads::expanded(std::size_t archive,
                                                           const DatFileEntry& entry) {
  const DatDatabase& db = archives_[archive].db;
  return caches_[archive]->get({entry.id, false}, [&] {
    const ExpansionBudget::Lease lease = budget_.acquire(fetch_cost(db, entry));
    return fetch_expanded(db, entry);
  });
}

std::expected<std::string, std::string> ArchiveReads::texts_tsv(std::size_t archive,
                                                                 std::uint32_t id) const {
  const MountedArchive& mounted = archives_[archive];
  auto table = load_string_table(mounted.db, id);
  if (!table) return std::unexpected(std::move(table.error()));
  std::ostringstream out;
  auto writer = make_strings_writer(StringsFormat::Tsv, out, mounted.path.filename().string());
  writer->table(id, table->view());
  writer->finish();
  return std::move(out).str();
}

std::string ArchiveReads::summary_json() const {
  auto documents = nlohmann::ordered_json::array();
  for (const MountedArchive& mounted : archives_) {
    documents.push_back(info_json(mounted.path, mounted.db,
                                  header_problems(mounted.db.header(), mounted.db.file_size())));
  }
  std::ostringstream out;
  write_json(out, archives_.size() == 1 ? documents[0] : documents);
  return std::move(out).str();
}

}  // namespace ostrel_dat::cli::mount
