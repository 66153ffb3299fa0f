#include "serve_compare.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

#include "diff_json.hpp"
#include "json_output.hpp"
#include "pattern_error.hpp"
#include "search_cache.hpp"
#include "search_page.hpp"
#include "serve_params.hpp"
#include "ostrel_dat/ops/text_search.hpp"

namespace ostrel_dat::cli {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using ops::ArchiveDiff;
using ops::CompiledSearch;
using ops::DiffOptions;
using ops::SearchHit;
using ops::SearchOptions;
using ops::SearchSummary;
using render::diff_file_json;
using render::diff_key_json;
using render::diff_problem_json;
using render::diff_summary_json;

constexpr std::uint64_t kMaxRowsPerPage = 1000;
constexpr std::uint64_t kDefaultHitsPerPage = 50;
constexpr std::uint64_t kDefaultDiffRowsPerPage = 100;
// A pattern longer than this is no search a person typed.
constexpr std::size_t kMaxPatternBytes = 1024;
// Searches and comparisons each expand every file they look at; running at
// most this many at once bounds their memory however many clients ask.
constexpr std::ptrdiff_t kConcurrentScans = 2;

unsigned scan_threads() { return std::clamp(std::thread::hardware_concurrency(), 1U, 4U); }

// Requests stop on a source once a time has come, unless destroyed first;
// at once when that time has passed.
class StopAt {
 public:
  StopAt(std::stop_source source, Clock::time_point when) {
    if (when <= Clock::now()) {
      source.request_stop();
      return;
    }
    thread_ = std::jthread([source, when](std::stop_token cancelled) mutable {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      wake.wait_until(lock, cancelled, when, [] { return false; });
      if (!cancelled.stop_requested()) source.request_stop();
    });
  }

 private:
  std::jthread thread_;
};

}  // namespace

struct CompareRoutes::State {
  State(const ServedArchives& served, std::chrono::milliseconds timeout)
      : archives(served), search_timeout(timeout) {}

  HttpResponse search(const ApiCall& call);
  HttpResponse diff(const ApiCall& call);

  const ServedArchives& archives;
  const std::chrono::milliseconds search_timeout;
  std::counting_semaphore<kConcurrentScans> scans{kConcurrentScans};
  SearchCache searches;
  std::mutex diff_mutex;
  bool diff_running = false;
  std::shared_ptr<const ArchiveDiff> diff_result;
};

// A slot for one scan, or none when both are taken.
class ScanSlot {
 public:
  explicit ScanSlot(std::counting_semaphore<kConcurrentScans>& scans)
      : scans_(scans), held_(scans.try_acquire()) {}
  ScanSlot(const ScanSlot&) = delete;
  ScanSlot& operator=(const ScanSlot&) = delete;
  ~ScanSlot() {
    if (held_) scans_.release();
  }
  explicit operator bool() const noexcept { return held_; }

 private:
  std::counting_semaphore<kConcurrentScans>& scans_;
  bool held_;
};

HttpResponse CompareRoutes::State::search(const ApiCall& call) {
  // The page shows these messages as they are: they speak of the search,
  // not of the parameter.
  const std::string q = call.params.get("q");
  if (q.empty()) return error_response(400, "give the text or pattern to search for");
  if (q.size() > kMaxPatternBytes) {
    return error_response(400, "the search is longer than 1,024 bytes");
  }
  auto archive = chosen_archive(archives, call);
  if (!archive) return archive.error();
  auto regex = parse_flag("regex", call.params.get("regex"));
  if (!regex) return error_response(400, regex.error());
  auto ignore_case = parse_flag("i", call.params.get("i"));
  if (!ignore_case) return error_response(400, ignore_case.error());
  auto offset = parse_count("offset", call.params.get("offset"), 0, UINT32_MAX);
  if (!offset) return error_response(400, offset.error());
  auto limit = parse_count("limit", call.params.get("limit"), kDefaultHitsPerPage, kMaxRowsPerPage);
  if (!limit) return error_response(400, limit.error());
  SearchOptions options;
  options.pattern = q;
  options.fixed_strings = !*regex;
  options.ignore_case = *ignore_case;
  options.hit_text_units = kHitTextUnits;
  auto compiled = CompiledSearch::compile(options);
  if (!compiled) return error_response(400, explain_pattern_error(compiled.error()));

  const std::string key = std::string(*archive == archives.main.get() ? "main" : "other") +
                          (*regex ? ":re" : ":fixed") + (*ignore_case ? ":i:" : ":c:") + q;
  std::shared_ptr<const SearchResult> result = searches.find(key);
  std::vector<FoundText> more;  // the page's hits beyond those a result keeps
  if (!result || !result->covers(*offset, *limit)) {
    ScanSlot slot(scans);
    if (!slot) return busy_response("two searches or comparisons are running");
    std::stop_source stop;
    std::stop_callback client_gone(call.stop, [&stop] { stop.request_stop(); });
    const Clock::time_point deadline = Clock::now() + search_timeout;
    StopAt timer(stop, deadline);
    auto found = std::make_shared<SearchResult>();
    std::uint64_t kept = 0;
    std::uint64_t more_bytes = 0;
    const SearchSummary summary = search_archive(
        (*archive)->db(), *compiled, scan_threads(),
        [&](const SearchHit& hit) {
          const std::uint64_t n = found->total++;
          const bool keeps = n == found->hits.size();
          const bool on_page = n >= *offset && n - *offset < *limit;
          if (!keeps && !(on_page && more_bytes <= kPageBytes)) return true;
          FoundText text = found_text(hit);
          const std::uint64_t bytes = kept_bytes(text);
          if (keeps && kept + bytes <= SearchCache::kEntryBytes) {
            kept += bytes;
            found->hits.push_back(std::move(text));
          } else if (on_page && more_bytes <= kPageBytes) {
            // Past a page's bytes, the page is cut: the rest only counts.
            more_bytes += bytes;
            more.push_back(std::move(text));
          }
          return true;
        },
        stop.get_token());
    // A client that left, or a server that stops, reads no answer; a search
    // stopped by its deadline is answered and kept as partial.
    if (call.stop.stop_requested()) return error_response(503, "the search was cancelled");
    found->partial = summary.cancelled;
    found->problems = summary.problems;
    searches.keep(key, found);
    result = found;
  }
  HttpResponse response;
  response.content_type = "application/json";
  response.text = search_page({*result, more, *offset, *limit});
  return response;
}

// The comparison is computed by the first request and kept; requests that
// come while it runs are asked to come back.
HttpResponse CompareRoutes::State::diff(const ApiCall& call) {
  auto files_offset = parse_count("files_offset", call.params.get("files_offset"), 0, UINT32_MAX);
  if (!files_offset) return error_response(400, files_offset.error());
  auto files_limit = parse_count("files_limit", call.params.get("files_limit"),
                                 kDefaultDiffRowsPerPage, kMaxRowsPerPage);
  if (!files_limit) return error_response(400, files_limit.error());
  auto strings_offset =
      parse_count("strings_offset", call.params.get("strings_offset"), 0, UINT32_MAX);
  if (!strings_offset) return error_response(400, strings_offset.error());
  auto strings_limit = parse_count("strings_limit", call.params.get("strings_limit"),
                                   kDefaultDiffRowsPerPage, kMaxRowsPerPage);
  if (!strings_limit) return error_response(400, strings_limit.error());

  std::shared_ptr<const ArchiveDiff> result;
  {
    const std::lock_guard lock(diff_mutex);
    result = diff_result;
    if (!result && diff_running) return busy_response("the comparison is being computed");
    if (!result) diff_running = true;
  }
  if (!result) {
    ScanSlot slot(scans);
    DiffOptions options;
    options.jobs = scan_threads();
    options.stop = call.stop;
    auto computed = slot ? std::make_shared<const ArchiveDiff>(diff_archives(
                               archives.main->db(), archives.other->db(), options))
                         : nullptr;
    const std::lock_guard lock(diff_mutex);
    diff_running = false;
    if (!computed) return busy_response("two searches or comparisons are running");
    // A comparison its client left is not kept: the next request starts it again.
    if (computed->cancelled) return error_response(503, "the comparison was cancelled");
    diff_result = computed;
    result = computed;
  }

  // The document `ostrel-dat diff --json` prints, a page of each list at a
  // time; the archives named as on the command line.
  const ArchiveDiff& diff = *result;
  Json out;
  out["old"] = archives.main->path().string();
  out["new"] = archives.other->path().string();
  out["equal"] = diff.equal();
  out["summary"] = diff_summary_json(diff);
  out["files_total"] = diff.files.size();
  out["files_offset"] = *files_offset;
  Json files = Json::array();
  for (std::uint64_t i = *files_offset; i < diff.files.size() && i - *files_offset < *files_limit; ++i)
    files.push_back(diff_file_json(diff.files[i]));
  out["files"] = std::move(files);
  out["strings_total"] = diff.keys.size();
  out["strings_offset"] = *strings_offset;
  Json strings = Json::array();
  for (std::uint64_t i = *strings_offset;
       i < diff.keys.size() && i - *strings_offset < *strings_limit; ++i)
    strings.push_back(diff_key_json(diff.keys[i]));
  out["strings"] = std::move(strings);
  Json problems = Json::array();
  for (const ops::DiffProblem& problem : diff.problems)
    problems.push_back(diff_problem_json(problem));
  out["problems"] = std::move(problems);
  return json_response(out);
}

CompareRoutes::CompareRoutes(const ServedArchives& archives,
                             std::chrono::milliseconds search_timeout)
    : state_(std::make_unique<State>(archives, search_timeout)) {}

CompareRoutes::~CompareRoutes() = default;

std::optional<HttpResponse> CompareRoutes::answer(std::string_view path, const ApiCall& call) {
  if (!call.id.empty()) return std::nullopt;
  if (path == "/api/search") return state_->search(call);
  // Without a second archive, /api/diff is no endpoint at all.
  if (path == "/api/diff" && state_->archives.other) return state_->diff(call);
  return std::nullopt;
}

}  // namespace ostrel_dat::cli
