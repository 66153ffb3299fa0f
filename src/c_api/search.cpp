// The search engine behind the C API: each hit handed to the caller's
// callback, on the calling thread, in the engine's fixed order.
#include <vector>

#include "c_api/handles.hpp"

#if defined(OSTREL_DAT_C_API_ENGINES)
#include "ostrel_dat/ops/text_search.hpp"
#endif

using namespace ostrel_dat;
using namespace ostrel_dat::c_api;

extern "C" {

// Checks the arguments, builds the search options from `flags` and `types`, compiles them, and
// runs the engine with each hit passed to `callback`. A callback that asks to stop still yields
// OSTREL_DAT_OK, and the summary records the stop.
int ostrel_dat_search(const ostrel_dat_archive* a, const char* pattern, size_t length,
                      uint32_t flags, const uint32_t* types, size_t type_count, unsigned jobs,
                      ostrel_dat_search_callback callback, void* user,
                      ostrel_dat_search_summary* summary, ostrel_dat_error** error) {
  // Any exception thrown inside, including out of memory, becomes an error through `error` and
  // OSTREL_DAT_FAILED.
  return guarded(error, [&]() -> int {
    constexpr const char* kFunction = "ostrel_dat_search";
    if (a == nullptr) return fail_argument(error, kFunction, "archive is NULL");
    // A NULL pattern is accepted when `length` is 0 and is read as the empty pattern.
    if (pattern == nullptr && length != 0)
      return fail_argument(error, kFunction, "pattern is NULL");
    if (types == nullptr && type_count != 0)
      return fail_argument(error, kFunction, "types is NULL");
#if defined(OSTREL_DAT_C_API_ENGINES)
    ops::SearchOptions options;
    // Exactly `length` bytes are taken, so the pattern needs no terminating NUL and may contain
    // NUL bytes.
    options.pattern.assign(pattern != nullptr ? pattern : "", length);
    options.ignore_case = (flags & OSTREL_DAT_SEARCH_IGNORE_CASE) != 0;
    options.fixed_strings = (flags & OSTREL_DAT_SEARCH_FIXED_STRINGS) != 0;
    options.whole_words = (flags & OSTREL_DAT_SEARCH_WHOLE_WORDS) != 0;
    // Each type number is cast as given, without a check against the known file types.
    for (std::size_t i = 0; i < type_count; ++i)
      options.types.push_back(static_cast<DatFileType>(types[i]));
    auto compiled = ops::CompiledSearch::compile(options);
    // A pattern that fails to compile becomes an Other error carrying the compiler's message.
    if (!compiled) return fail(error, DatError::other(compiled.error()));

    // Reused for every hit, so it is allocated once, but the spans a callback sees are rewritten
    // by the next hit and must be copied if kept.
    std::vector<ostrel_dat_span> spans;
    bool stopped = false;
    const ops::SearchSummary seen =
        ops::search_archive(a->db, *compiled, jobs == 0 ? 1 : jobs, [&](const ops::SearchHit& hit) {
          // With no callback every hit is accepted, so the walk runs to its end and only the
          // summary reports what was found.
          if (callback == nullptr) return true;
          spans.clear();
          for (const auto& match : hit.matches)
            spans.push_back({match.begin, match.end});
          const ostrel_dat_search_hit out{hit.file,
                                          static_cast<std::uint32_t>(hit.type),
                                          hit.in_text ? 1U : 0U,
                                          hit.key,
                                          hit.variant,
                                          hit.offset,
                                          hit.text.data(),
                                          hit.text.size(),
                                          spans.data(),
                                          spans.size()};
          // Any nonzero answer stops the engine, because the lambda then returns false.
          stopped = callback(&out, user) != 0;
          return !stopped;
        });
    // The summary is written only on success: the hit count, the number of problems met, and 1 if
    // the callback stopped the search.
    if (summary != nullptr) *summary = {seen.hits, seen.problems.size(), stopped ? 1U : 0U};
    return OSTREL_DAT_OK;
#else
    (void)flags;
    (void)jobs;
    (void)callback;
    (void)user;
    (void)summary;
    // In this build every call that passes the argument checks fails here.
    return fail_argument(error, kFunction, "this library was built without its engines");
#endif
  });
}

}  // extern "C"
