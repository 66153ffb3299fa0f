/*
 * Registers the viewer's file routes on an httplib server: the archive's summary, a paged file
 * list, one entry's metadata and block chain, a file's bytes, and a string table's entries. Each
 * answers JSON through send_json or an error through send_error. Routes with an id in the path
 * call path_id, which parses the captured segment and checks that the main archive holds that
 * file. Reading bytes or a string table first takes a lease from the shared expansion budget,
 * sized by fetch_cost.
 */
#include "serve_api.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "archive.hpp"
#include "chain_blocks.hpp"
#include "file_payload.hpp"
#include "file_id.hpp"
#include "header_check.hpp"
#include "json_output.hpp"
#include "ostrel_dat/string_table_file.hpp"
#include "serve_params.hpp"
#include "serve_reply.hpp"
#include "string_table_load.hpp"

namespace ostrel_dat::cli {
namespace {

using httplib::Request;
using httplib::Response;
using Json = nlohmann::ordered_json;

// A page holds at most 1000 rows, and 100 when limit is absent.
constexpr std::uint64_t kMaxFilesPerPage = 1000;
constexpr std::uint64_t kDefaultFilesPerPage = 100;
// Enough for a file of 4 MiB in 1 KiB blocks; the list says when it stops.
constexpr std::size_t kMaxListedBlocks = 4096;

// The identifier in the path, present in the archive, or nothing after
// answering 400 or 404.
std::optional<std::uint32_t> path_id(const ServedArchive& archive, const Request& req,
                                     Response& res) {
  // matches[1] is the route's capture group "([^/]+)", so any single path segment reaches the
  // parser.
  auto id = parse_hex_id(req.matches[1].str());
  if (!ok(res, id)) return std::nullopt;
  if (!archive.db().files().contains(*id)) {
    send_error(res, 404, "no file " + format_file_id(*id) + " in " + archive.name());
    return std::nullopt;
  }
  return *id;
}

Json type_rows(const ServedArchive& archive) {
  Json rows = Json::array();
  for (const auto& [value, stats] : archive.type_stats()) {
    Json row;
    row["type"] = type_name(static_cast<DatFileType>(value));
    row["files"] = stats.files;
    row["stored"] = stats.stored_bytes;
    // An unknown expanded total becomes JSON null rather than 0.
    row["expanded"] = stats.expanded_bytes ? Json(*stats.expanded_bytes) : Json(nullptr);
    row["compressed"] = stats.compressed;
    rows.push_back(std::move(row));
  }
  return rows;
}

void get_info(const ServedArchives& archives, Response& res) {
  const ServedArchive& archive = *archives.main;
  Json out;
  out["archive"] = archive.name();
  out["kind"] = to_string(archive.db().dat_kind());
  out["file_size"] = archive.db().file_size();
  out["files"] = archive.db().files().size();
  out["header"] = header_json(archive.db().header());
  out["header_problems"] =
      header_problems_json(header_problems(archive.db().header(), archive.db().file_size()));
  out["types"] = type_rows(archive);
  // The second archive appears only here; every other route reads only main.
  if (archives.other) {
    out["other"] = {{"archive", archives.other->name()},
                    {"kind", to_string(archives.other->db().dat_kind())},
                    {"files", archives.other->db().files().size()}};
  } else {
    out["other"] = nullptr;
  }
  send_json(res, out);
}

void get_files(const ServedArchive& archive, const Request& req, Response& res) {
  FileQuery query;
  // No type parameter means no type filter. An unknown name answers 400 and quotes its first 40
  // characters.
  if (const std::string type = query_param(req, "type"); !type.empty()) {
    query.type = parse_file_type(type);
    if (!query.type) {
      send_error(res, 400, "unknown type '" + type.substr(0, 40) + "'");
      return;
    }
  }
  auto prefix = parse_id_prefix(query_param(req, "prefix"));
  if (!ok(res, prefix)) return;
  query.prefix = *prefix;
  const std::string sort = query_param(req, "sort");
  const std::string order = query_param(req, "order");
  // Empty sort and order mean id and ascending. For sort=size&order=desc, by_size and descending
  // are both true.
  if (!sort.empty() && sort != "id" && sort != "size") {
    send_error(res, 400, "bad sort: expected id or size");
    return;
  }
  if (!order.empty() && order != "asc" && order != "desc") {
    send_error(res, 400, "bad order: expected asc or desc");
    return;
  }
  query.by_size = sort == "size";
  query.descending = order == "desc";
  // Both counts are parsed before either is checked, and an offset error is reported first. The
  // offset may run to UINT32_MAX.
  auto offset = parse_count("offset", query_param(req, "offset"), 0, UINT32_MAX);
  auto limit =
      parse_count("limit", query_param(req, "limit"), kDefaultFilesPerPage, kMaxFilesPerPage);
  if (!ok(res, offset) || !ok(res, limit)) return;
  query.offset = *offset;
  query.limit = *limit;

  const FilePage page = archive.catalog().page(query);
  Json files = Json::array();
  for (const CatalogRow& row : page.rows) {
    Json f;
    put_id(f, "id", row.id);
    f["type"] = type_name(row.type);
    f["size"] = row.size;
    f["compressed"] = row.compressed;
    files.push_back(std::move(f));
  }
  Json out;
  out["total"] = page.total;
  // The offset used is echoed so the page can ask for the next one.
  out["offset"] = query.offset;
  out["files"] = std::move(files);
  send_json(res, out);
}

void get_entry(const ServedArchive& archive, const Request& req, Response& res) {
  auto id = path_id(archive, req, res);
  if (!id) return;
  const DatFileEntry& entry = archive.db().files().at(*id);
  Json out;
  put_id(out, "id", *id);
  out["type"] = type_name(file_type_of(archive.db(), *id));
  out["bit_flags"] = entry.bit_flags;
  out["compressed"] = entry.is_compressed();
  out["offset"] = entry.offset;
  out["size"] = entry.size;
  const auto expanded = declared_size(archive.db(), entry);
  out["expanded_size"] = expanded ? Json(*expanded) : Json(nullptr);
  out["timestamp"] = entry.timestamp;
  out["version"] = entry.version;
  // The walk lists at most kMaxListedBlocks offsets. A non-empty problem string becomes text, and
  // an empty one becomes null.
  const ChainBlocks blocks = chain_blocks(archive.db(), entry, kMaxListedBlocks);
  out["blocks"] = blocks.offsets;
  out["blocks_problem"] = blocks.problem.empty() ? Json(nullptr) : Json(blocks.problem);
  send_json(res, out);
}

// The bytes themselves, always as a download: the page reads them with
// fetch and pages through them with Range requests. They count against the
// budget from before fetching until the last byte is sent.
void get_file(const ServedArchives& archives, const Request& req, Response& res) {
  const ServedArchive& archive = *archives.main;
  auto id = path_id(archive, req, res);
  if (!id) return;
  auto raw = parse_flag("raw", query_param(req, "raw"));
  if (!ok(res, raw)) return;
  const DatFileEntry& entry = archive.db().files().at(*id);
  // Held ties the lease to the bytes, so both stay alive as long as any copy of the shared pointer
  // does, which includes the copies held by the content provider.
  struct Held {
    ExpansionBudget::Lease lease;
    std::vector<std::uint8_t> bytes;
  };
  // The lease is taken before reading, so the cost counts while the file is fetched.
  auto held =
      std::make_shared<Held>(Held{archives.budget.acquire(fetch_cost(archive.db(), entry)), {}});
  // raw=1 calls get_stored_file and names the download .stored.bin; otherwise get_file and .bin.
  auto bytes = *raw ? archive.db().get_stored_file(*id) : archive.db().get_file(*id);
  // On failure, held is dropped on return and its lease with it.
  if (!bytes) {
    send_error(res, 422, format_file_id(*id) + ": " + bytes.error().message());
    return;
  }
  held->bytes = std::move(*bytes);
  const std::string name = hex8(*id) + (*raw ? ".stored.bin" : ".bin");
  res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  // The server answers an empty body, or a range that starts past the end,
  // only when the bytes are the response's body, not when they are streamed.
  const bool outside = std::any_of(req.ranges.begin(), req.ranges.end(), [&](const auto& range) {
    // A negative first member is skipped. For a 10-byte file, "bytes=10-" has first 10, which is
    // at least the size, so the answer is 416.
    return range.first >= 0 && static_cast<std::size_t>(range.first) >= held->bytes.size();
  });
  if (outside) {
    res.status = 416;
    return;
  }
  if (held->bytes.empty()) {
    res.set_content(std::string(), "application/octet-stream");
    return;
  }
  res.set_content_provider(
      held->bytes.size(), "application/octet-stream",
      [held](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // The HTTP library does not cut a range's end to the content: never
        // hand out a byte past the file's, and end the response instead.
        const std::size_t size = held->bytes.size();
        // Returning false ends the response.
        if (offset >= size) return false;
        // With size 100, offset 90 and length 20, only 10 bytes are written.
        return sink.write(reinterpret_cast<const char*>(held->bytes.data()) + offset,
                          std::min(length, size - offset));
      },
      [held](bool) mutable { held.reset(); });
}

Json table_entries(const StringTable& table) {
  Json entries = Json::array();
  for (const auto& [key, entry] : sorted_entries(table)) {
    Json e;
    put_id(e, "key", key);
    put_id(e, "data_id", entry->data_id);
    e["strings"] = entry->strings;
    e["variables"] = entry->variables;
    entries.push_back(std::move(e));
  }
  return entries;
}

void get_strings(const ServedArchives& archives, const Request& req, Response& res) {
  const ServedArchive& archive = *archives.main;
  auto id = path_id(archive, req, res);
  if (!id) return;
  const DatFileType type = file_type_of(archive.db(), *id);
  // The type is checked before the lease, so a file that is not a table costs no budget.
  if (type != DatFileType::StringTable) {
    send_error(
        res, 422,
        format_file_id(*id) + " is a " + std::string(type_name(type)) + ", not a string table");
    return;
  }
  // The lease lasts to the end of the function, covering both parsing and building the JSON.
  const auto lease =
      archives.budget.acquire(fetch_cost(archive.db(), archive.db().files().at(*id)));
  auto parsed = read_string_table_file(archive.db(), *id);
  if (!parsed) {
    send_error(res, 422, parsed.error().message());
    return;
  }
  Json out;
  put_id(out, "id", *id);
  out["language"] = parsed->table.language;
  out["entries"] = table_entries(parsed->table);
  // A table that parses but leaves bytes behind is shown, with a word on it.
  if (!parsed->whole()) {
    out["problem"] =
        StringTableFileError::trailing_bytes(*id, parsed->consumed, parsed->payload_size).message();
  }
  send_json(res, out);
}

}  // namespace

void add_api_routes(httplib::Server& server, const ServedArchives& archives) {
  const ServedArchive& main = *archives.main;
  // The handlers capture archives and main by reference and run after this function returns, so
  // both must outlive the server.
  server.Get("/api/info", [&archives](const Request&, Response& res) { get_info(archives, res); });
  server.Get("/api/files",
             [&main](const Request& req, Response& res) { get_files(main, req, res); });
  // A path with no segment after /api/entry/ does not match this route at all.
  server.Get("/api/entry/([^/]+)",
             [&main](const Request& req, Response& res) { get_entry(main, req, res); });
  server.Get("/api/file/([^/]+)",
             [&archives](const Request& req, Response& res) { get_file(archives, req, res); });
  server.Get("/api/strings/([^/]+)",
             [&archives](const Request& req, Response& res) { get_strings(archives, req, res); });
}

}  // namespace ostrel_dat::cli
