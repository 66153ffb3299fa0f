#include "serve_compare.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>

#include "archive_diff.hpp"
#include "json_output.hpp"
#include "serve_params.hpp"
#include "serve_reply.hpp"
#include "text_search.hpp"

namespace ostrel_dat::cli {
namespace {

using httplib::Request;
using httplib::Response;
using Json = nlohmann::ordered_json;

constexpr std::uint64_t kMaxHitsPerPage = 1000;
constexpr std::uint64_t kDefaultHitsPerPage = 50;
// A pattern longer than this is no search a person typed.
constexpr std::size_t kMaxPatternBytes = 1024;
// Searches and comparisons each expand every file they look at; running at
// most this many at once bounds their memory however many clients ask.
constexpr std::ptrdiff_t kConcurrentScans = 2;

unsigned scan_threads() {
  return std::clamp(std::thread::hardware_concurrency(), 1U, 4U);
}

// What the routes share: the slots for scans, and the comparison, computed
// by the first request that asks for it and then kept.
struct CompareState {
  explicit CompareState(const ServedArchives& served) : archives(served) {}
  const ServedArchives& archives;
  std::counting_semaphore<kConcurrentScans> scans{kConcurrentScans};
  std::mutex diff_mutex;
  std::optional<std::string> diff_body;
};

class ScanSlot {
 public:
  explicit ScanSlot(CompareState& state) : state_(state) { state_.scans.acquire(); }
  ScanSlot(const ScanSlot&) = delete;
  ScanSlot& operator=(const ScanSlot&) = delete;
  ~ScanSlot() { state_.scans.release(); }

 private:
  CompareState& state_;
};

// Hits are counted to the end, so that the page knows their number, but
// only the requested page of them is kept.
void get_search(CompareState& state, const Request& req, Response& res) {
  const std::string q = query_param(req, "q");
  if (q.empty()) {
    send_error(res, 400, "q: give the text or pattern to search for");
    return;
  }
  if (q.size() > kMaxPatternBytes) {
    send_error(res, 400, "q: longer than 1024 bytes");
    return;
  }
  auto regex = parse_flag("regex", query_param(req, "regex"));
  auto ignore_case = parse_flag("i", query_param(req, "i"));
  auto offset = parse_count("offset", query_param(req, "offset"), 0, UINT32_MAX);
  auto limit =
      parse_count("limit", query_param(req, "limit"), kDefaultHitsPerPage, kMaxHitsPerPage);
  if (!ok(res, regex) || !ok(res, ignore_case) || !ok(res, offset) || !ok(res, limit)) return;
  SearchOptions options;
  options.pattern = q;
  options.fixed_strings = !*regex;
  options.ignore_case = *ignore_case;
  auto search = CompiledSearch::compile(options);
  if (!search) {
    std::string message = "q: ";
    message.append(search.error());
    send_error(res, 400, message);
    return;
  }

  Json hits = Json::array();
  std::uint64_t seen = 0;
  SearchSummary summary;
  {
    ScanSlot slot(state);
    summary = search_archive(state.archives.main->db(), *search, scan_threads(),
                             [&](const SearchHit& hit) {
                               if (seen >= *offset && seen - *offset < *limit) {
                                 Json h;
                                 put_id(h, "table", hit.file);
                                 put_id(h, "key", hit.key);
                                 h["variant"] = hit.variant;
                                 h["text"] = hit.text;
                                 hits.push_back(std::move(h));
                               }
                               ++seen;
                               return true;
                             });
  }
  Json problems = Json::array();
  for (const SearchProblem& p : summary.problems) {
    Json problem;
    put_id(problem, "file", p.file);
    problem["message"] = p.message;
    problems.push_back(std::move(problem));
  }
  Json out;
  out["total"] = seen;
  out["offset"] = *offset;
  out["hits"] = std::move(hits);
  out["problems"] = std::move(problems);
  send_json(res, out);
}

void get_diff(CompareState& state, Response& res) {
  const ServedArchives& archives = state.archives;
  std::lock_guard lock(state.diff_mutex);
  if (!state.diff_body) {
    ScanSlot slot(state);
    DiffOptions options;
    options.jobs = scan_threads();
    const ArchiveDiff diff = diff_archives(archives.main->db(), archives.other->db(), options);
    // Named as on the command line, as `ostrel-dat diff --json` names them.
    state.diff_body =
        dump_json(diff_json(diff, archives.main->path().string(), archives.other->path().string()));
  }
  res.set_content(*state.diff_body, "application/json");
}

}  // namespace

void add_compare_routes(httplib::Server& server, const ServedArchives& archives) {
  auto state = std::make_shared<CompareState>(archives);
  server.Get("/api/search",
             [state](const Request& req, Response& res) { get_search(*state, req, res); });
  // Without a second archive, /api/diff is no endpoint at all.
  if (archives.other) {
    server.Get("/api/diff", [state](const Request&, Response& res) { get_diff(*state, res); });
  }
}

}  // namespace ostrel_dat::cli
