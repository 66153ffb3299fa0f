/*
 * Answers the viewer's file API routes against the main archive or, when one is served, the other.
 * answer_file_route matches the path, and chosen_archive picks the archive from its parameter.
 * Each handler then checks its parameters, answering 400 or 404 on bad ones, before building a
 * JSON or byte response. Work that expands a file first takes a lease on the shared expansion
 * budget; when none is granted within kBudgetWait, it answers 503 with Retry-After. File bytes
 * come from the archive's cache of expanded files, and ranges of them are served as 206 answers.
 */
#include "serve_api.hpp"

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "archive.hpp"
#include "byte_range.hpp"
#include "file_id.hpp"
#include "header_json.hpp"
#include "json_output.hpp"
#include "ostrel_dat/chain_walk.hpp"
#include "ostrel_dat/string_table_file.hpp"
#include "serve_params.hpp"

namespace ostrel_dat::cli {
namespace {

using Json = nlohmann::ordered_json;
using ops::ExpandedFileCache;
using ops::ExpansionBudget;
using render::put_id;

constexpr std::uint64_t kMaxFilesPerPage = 1000;
constexpr std::uint64_t kDefaultFilesPerPage = 100;
// Enough for a file of 4 MiB in 1 KiB blocks; the list says when it stops.
constexpr std::size_t kMaxListedBlocks = 4096;
// How long a request waits for the expansion budget before it is answered
// 503: long enough to ride out a burst, short enough to free its worker.
constexpr std::chrono::milliseconds kBudgetWait{250};

HttpResponse bad_request(const std::string& message) { return error_response(400, message); }

// The identifier in the path, present in the archive, or the 400 or 404.
std::expected<std::uint32_t, HttpResponse> path_id(const ServedArchive& archive,
                                                   const ApiCall& call) {
  // A malformed hex id gives 400, and a well-formed one absent from the archive's file table gives
  // 404. Because of this check, the handlers can call files().at on the result without checking
  // again.
  auto id = parse_hex_id(call.id);
  if (!id) return std::unexpected(bad_request(id.error()));
  if (!archive.db().files().contains(*id)) {
    return std::unexpected(
        error_response(404, "no file " + hex_id(*id) + " in " + archive.name()));
  }
  return *id;
}

// Empty when the budget cannot cover `bytes` within kBudgetWait. Every caller turns that into a
// 503 through busy_response.
std::optional<ExpansionBudget::Lease> lease_within(ExpansionBudget& budget, std::uint64_t bytes) {
  return budget.try_acquire_for(bytes, kBudgetWait);
}

// The summary `info --json` prints, with the archive's name and the header
// catalogue the page lays its header table out by.
Json archive_info(const ServedArchive& archive) {
  Json out;
  out["archive"] = archive.name();
  out.update(render::summary_json(archive.summary()));
  out["header_fields"] = render::header_fields_json();
  return out;
}

// The offsets of the blocks a file's chain visits, as the core's walk meets
// them, at most kMaxListedBlocks of them. Where the walk fails, the block
// the last link points to is listed too, and the problem says why.
void put_blocks(Json& out, const DatDatabase& db, const DatFileEntry& entry) {
  Json blocks = Json::array();
  Json problem = nullptr;
  ChainWalk walk = db.walk_chain(entry);
  // The link field of the last block visited. It stays 0 until a block has been visited, so a
  // failure on the first step lists no extra block.
  std::uint32_t link = 0;
  for (;;) {
    auto block = walk.next();
    if (!block) {
      if (link != 0) {
        blocks.push_back(link);
        problem = "block " + hex_id(link) + ": " + block.error().message();
      } else {
        problem = block.error().message();
      }
      break;
    }
    // An empty block ends the chain normally, which leaves blocks_problem null.
    if (!*block) break;
    // The check comes before the push. A chain of exactly 4096 blocks lists all of them and ends
    // with no problem, while a chain of 4097 lists 4096 and says the rest are not listed.
    if (blocks.size() == kMaxListedBlocks) {
      problem = "more than " + std::to_string(kMaxListedBlocks) + " blocks; the rest not listed";
      break;
    }
    blocks.push_back((*block)->offset);
    link = (*block)->link;
  }
  out["blocks"] = std::move(blocks);
  out["blocks_problem"] = std::move(problem);
}

// The first archive's overview, with the second's when there is one.
HttpResponse get_info(const ServedArchives& archives) {
  Json out = archive_info(*archives.main);
  // "other" is null in the JSON when only one archive is served.
  out["other"] = archives.other ? archive_info(*archives.other) : Json(nullptr);
  return json_response(out);
}

HttpResponse get_files(const ServedArchive& archive, const ApiCall& call) {
  FileQuery query;
  // An empty type means any type. An unknown type is refused, quoting at most 40 of its
  // characters.
  if (const std::string type = call.params.get("type"); !type.empty()) {
    query.type = parse_file_type(type);
    if (!query.type) return bad_request("unknown type '" + type.substr(0, 40) + "'");
  }
  auto prefix = parse_id_prefix(call.params.get("prefix"));
  if (!prefix) return bad_request(prefix.error());
  query.prefix = *prefix;
  const std::string sort = call.params.get("sort");
  const std::string order = call.params.get("order");
  // An empty sort or order keeps the default, which is by id, ascending; any other value gives
  // 400.
  if (!sort.empty() && sort != "id" && sort != "size") {
    return bad_request("bad sort: expected id or size");
  }
  if (!order.empty() && order != "asc" && order != "desc") {
    return bad_request("bad order: expected asc or desc");
  }
  query.by_size = sort == "size";
  query.descending = order == "desc";
  // The offset is bounded by UINT32_MAX. The limit falls back to kDefaultFilesPerPage and is
  // bounded by kMaxFilesPerPage.
  auto offset = parse_count("offset", call.params.get("offset"), 0, UINT32_MAX);
  if (!offset) return bad_request(offset.error());
  auto limit =
      parse_count("limit", call.params.get("limit"), kDefaultFilesPerPage, kMaxFilesPerPage);
  if (!limit) return bad_request(limit.error());
  query.offset = *offset;
  query.limit = *limit;

  // The catalogue filters, sorts and pages the rows; this handler only writes them out.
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
  out["offset"] = query.offset;
  out["files"] = std::move(files);
  return json_response(out);
}

HttpResponse get_entry(const ServedArchive& archive, const ApiCall& call) {
  auto id = path_id(archive, call);
  if (!id) return id.error();
  const DatFileEntry& entry = archive.db().files().at(*id);
  Json out;
  put_id(out, "id", *id);
  out["type"] = type_name(type_of(archive.db(), *id));
  out["bit_flags"] = entry.bit_flags;
  out["compressed"] = entry.is_compressed();
  out["offset"] = entry.offset;
  out["size"] = entry.size;
  const auto expanded = archive.db().declared_size(entry);
  // When declared_size gives nothing, expanded_size is null and the rest of the entry is still
  // answered.
  out["expanded_size"] = expanded ? Json(*expanded) : Json(nullptr);
  out["timestamp"] = entry.timestamp;
  out["version"] = entry.version;
  put_blocks(out, archive.db(), entry);
  return json_response(out);
}

// The bytes themselves, always as a download; the page reads them with
// fetch and pages through them with Range requests, which the cache serves
// without expanding the file again. Expanding counts against the budget
// until the bytes are sent.
HttpResponse get_file(const ServedArchives& archives, const ServedArchive& archive,
                      const ApiCall& call) {
  auto id = path_id(archive, call);
  if (!id) return id.error();
  auto raw = parse_flag("raw", call.params.get("raw"));
  if (!raw) return bad_request(raw.error());
  const ExpandedFileCache::Key key{*id, *raw};
  // A cache hit takes no lease, because its bytes are already expanded.
  ExpandedFileCache::Bytes bytes = archive.files().find(key);
  std::shared_ptr<void> hold;
  if (!bytes) {
    const DatFileEntry& entry = archive.db().files().at(*id);
    // The lease is taken before expanding, for the cost fetch_cost gives for the entry, so
    // concurrent expansions stay within the budget.
    auto lease = lease_within(archives.budget, ops::fetch_cost(archive.db(), entry));
    if (!lease) return busy_response("too many files are being expanded");
    auto loaded = archive.files().get(key, [&] {
      // raw asks for the bytes as stored; otherwise the file is expanded.
      return *raw ? archive.db().get_stored_file(*id) : archive.db().get_file(*id);
    });
    if (!loaded) return error_response(422, hex_id(*id) + ": " + loaded.error().message());
    bytes = *loaded;
    // Moving the lease into a shared holder that the response carries ties the lease's release to
    // the response's lifetime. Without it, the lease would end when this function returns.
    hold = std::make_shared<ExpansionBudget::Lease>(std::move(*lease));
  }

  const std::uint64_t size = bytes->size();
  // read_range yields one of three results. A refusal becomes a 416 naming the full size. A
  // ByteRange becomes a 206. Anything else sends the whole file.
  const RangeAnswer range = read_range(call.request.ranges, size);
  if (const auto* refused = std::get_if<RangeRefused>(&range)) {
    HttpResponse response = error_response(416, refused->reason);
    response.set_header("Content-Range", "bytes */" + std::to_string(size));
    return response;
  }
  HttpResponse response;
  response.content_type = "application/octet-stream";
  // The download is named by the id as hex8 prints it, with .stored.bin for raw bytes and .bin
  // otherwise.
  const std::string name = hex8(*id) + (*raw ? ".stored.bin" : ".bin");
  response.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
  response.set_header("Accept-Ranges", "bytes");
  response.length = size;
  if (const auto* slice = std::get_if<ByteRange>(&range)) {
    response.status = 206;
    response.offset = slice->first;
    response.length = slice->length;
    // For bytes 0 to 99 of a 1000-byte file, first is 0 and length is 100, which gives "bytes
    // 0-99/1000".
    response.set_header("Content-Range", "bytes " + std::to_string(slice->first) + "-" +
                                             std::to_string(slice->first + slice->length - 1) +
                                             "/" + std::to_string(size));
  }
  response.bytes = std::move(bytes);
  response.hold = std::move(hold);
  return response;
}

Json table_entries(const StringTable& table) {
  Json entries = Json::array();
  // entries_by_key yields key and entry-pointer pairs, and the array follows that order.
  for (const auto& [key, entry] : entries_by_key(table)) {
    Json e;
    put_id(e, "key", key);
    put_id(e, "data_id", entry->data_id);
    e["strings"] = entry->strings;
    e["variables"] = entry->variables;
    entries.push_back(std::move(e));
  }
  return entries;
}

HttpResponse get_strings(const ServedArchives& archives, const ServedArchive& archive,
                         const ApiCall& call) {
  auto id = path_id(archive, call);
  if (!id) return id.error();
  const DatFileType type = type_of(archive.db(), *id);
  // Only string tables are parsed. Any other type gets a 422 naming its type, before a lease is
  // taken.
  if (type != DatFileType::StringTable) {
    return error_response(422, hex_id(*id) + " is a " + std::string(type_name(type)) +
                                   ", not a string table");
  }
  // No cache is consulted here, so each call takes a lease and reads the table again. The lease is
  // held until this function returns.
  const auto lease =
      lease_within(archives.budget, ops::fetch_cost(archive.db(), archive.db().files().at(*id)));
  if (!lease) return busy_response("too many files are being expanded");
  auto parsed = read_string_table_file(archive.db(), *id);
  if (!parsed) return error_response(422, parsed.error().message());
  Json out;
  put_id(out, "id", *id);
  out["language"] = parsed->table.language;
  out["entries"] = table_entries(parsed->table);
  // A table that parses but leaves bytes behind is shown, with a word on it.
  if (!parsed->whole()) {
    out["problem"] =
        StringTableFileError::trailing_bytes(*id, parsed->consumed, parsed->payload_size).message();
  }
  return json_response(out);
}

}  // namespace

std::expected<const ServedArchive*, HttpResponse> chosen_archive(const ServedArchives& archives,
                                                                 const ApiCall& call) {
  // An absent or "main" archive parameter picks the first archive. "other" picks the second, or
  // gives 404 when none is served. Any other value gives 400.
  const std::string which = call.params.get("archive");
  if (which.empty() || which == "main") return archives.main.get();
  if (which != "other") return std::unexpected(bad_request("bad archive: expected main or other"));
  if (!archives.other) return std::unexpected(error_response(404, "no second archive is served"));
  return archives.other.get();
}

HttpResponse busy_response(std::string_view what) {
  // Retry-After is in seconds, so the client is asked to wait one second.
  HttpResponse response = error_response(503, std::string(what) + "; try again shortly");
  response.set_header("Retry-After", "1");
  return response;
}

std::optional<HttpResponse> answer_file_route(const ServedArchives& archives,
                                              std::string_view path, const ApiCall& call) {
  const bool takes_id = path == "/api/entry" || path == "/api/file" || path == "/api/strings";
  // Routes that take an id must have one, and the others must not. For example, /api/info with an
  // id, or /api/file without one, returns nothing, so the caller treats the call as no route of
  // this file.
  if (takes_id == call.id.empty()) return std::nullopt;
  if (path == "/api/info") return get_info(archives);
  const bool files = path == "/api/files";
  const bool entry = path == "/api/entry";
  const bool file = path == "/api/file";
  // Any other path that takes no id, such as an unknown one, returns nothing and is left to other
  // routes.
  if (!files && !takes_id) return std::nullopt;
  auto archive = chosen_archive(archives, call);
  if (!archive) return archive.error();
  if (files) return get_files(**archive, call);
  if (entry) return get_entry(**archive, call);
  if (file) return get_file(archives, **archive, call);
  // Only /api/strings can reach this point: takes_id holds, and the path is neither entry nor
  // file.
  return get_strings(archives, **archive, call);
}

}  // namespace ostrel_dat::cli
