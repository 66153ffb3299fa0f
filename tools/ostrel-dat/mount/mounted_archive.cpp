/*
 * Owns the mounted archives and answers what is not a file's raw bytes: compressed files expanded
 * through one cache per archive plus one slot for the last oversized file, a string table's texts
 * exported as TSV into memory, and the info JSON summary.
 */
#include "mounted_archive.hpp"

#include <sstream>

#include "header_json.hpp"
#include "json_output.hpp"
#include "ostrel_dat/ops/archive_summary.hpp"
#include "ostrel_dat/ops/string_export.hpp"

namespace ostrel_dat::cli::mount {
namespace {

class StringSink final : public ops::ByteSink {
 public:
  void write(std::string_view bytes) override { text += bytes; }
  std::string text;
};

}  // namespace

ArchiveReads::ArchiveReads(std::vector<MountedArchive> archives, std::uint64_t cache_bytes)
    : archives_(std::move(archives)) {
  // The max keeps zero archives from dividing by zero; 64 MiB over three archives gives each cache
  // 22369621 bytes.
  share_ = cache_bytes / std::max<std::size_t>(archives_.size(), 1);
  for (std::size_t i = 0; i < archives_.size(); ++i)
    caches_.push_back(std::make_unique<ops::ExpandedFileCache>(share_));
}

std::expected<SharedBytes, DatError> ArchiveReads::expanded(std::size_t archive,
                                                           const DatFileEntry& entry) {
  {
    // The lock is dropped before the cache lookup so other threads are not held up for the length
    // of an expansion.
    const std::lock_guard lock(large_mutex_);
    if (large_.bytes && large_.archive == archive && large_.id == entry.id) return large_.bytes;
  }
  const DatDatabase& db = archives_[archive].db;
  auto bytes = caches_[archive]->get({entry.id, false}, [&] {
    // The lease is held while get_file runs, so its fetch cost counts against the budget all
    // archives share.
    const ops::ExpansionBudget::Lease lease = budget_.acquire(ops::fetch_cost(db, entry));
    return db.get_file(entry);
  });
  // A file larger than a cache's share could not stay in it, so it replaces whatever the single
  // slot held.
  if (bytes && (*bytes)->size() > share_) {
    const std::lock_guard lock(large_mutex_);
    large_ = {archive, entry.id, *bytes};
  }
  return bytes;
}

std::expected<std::string, std::string> ArchiveReads::texts_tsv(std::size_t archive,
                                                                 std::uint32_t id) const {
  const MountedArchive& mounted = archives_[archive];
  std::string problem;
  ops::ExportOptions options;
  options.source_name = ops::source_name(mounted.path);
  // Only the last problem's message is kept; any problem at all makes the call fail.
  options.on_problem = [&](const ops::ExportProblem& p) { problem = p.message; };
  StringSink sink;
  const std::uint32_t ids[] = {id};
  const ops::ExportSummary summary =
      ops::export_strings(mounted.db, ids, ops::StringsFormat::Tsv, sink, options);
  if (summary.problems > 0) return std::unexpected(std::move(problem));
  return std::move(sink.text);
}

std::string ArchiveReads::summary_json() const {
  auto documents = nlohmann::ordered_json::array();
  for (const MountedArchive& mounted : archives_) {
    // The object info --json prints for an archive.
    nlohmann::ordered_json document;
    document["archive"] = mounted.path.string();
    document.update(render::summary_json(ops::summarise_archive(mounted.db)));
    documents.push_back(std::move(document));
  }
  std::ostringstream out;
  render::write_json(out, archives_.size() == 1 ? documents[0] : documents);
  return std::move(out).str();
}

}  // namespace ostrel_dat::cli::mount
