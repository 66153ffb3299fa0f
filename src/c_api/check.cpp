// The check engine behind the C API: each problem handed to the caller's
// callback, on the calling thread, in the engine's fixed order.
#include "c_api/handles.hpp"

#if defined(OSTREL_DAT_C_API_ENGINES)
#include "ostrel_dat/ops/archive_check.hpp"

// The callback receives problem.kind cast straight to a number, so each engine kind must equal its
// C constant; changing either enum stops the build here instead of handing callers the wrong kind.
static_assert(static_cast<int>(ostrel_dat::ops::CheckKind::Header) == OSTREL_DAT_CHECK_HEADER);
static_assert(static_cast<int>(ostrel_dat::ops::CheckKind::Chain) == OSTREL_DAT_CHECK_CHAIN);
static_assert(static_cast<int>(ostrel_dat::ops::CheckKind::Expansion) ==
              OSTREL_DAT_CHECK_EXPANSION);
static_assert(static_cast<int>(ostrel_dat::ops::CheckKind::StringTable) ==
              OSTREL_DAT_CHECK_STRING_TABLE);
static_assert(static_cast<int>(ostrel_dat::ops::CheckKind::Internal) == OSTREL_DAT_CHECK_INTERNAL);
#endif

using namespace ostrel_dat;
using namespace ostrel_dat::c_api;

extern "C" {

// Runs the engine's check over the open archive and hands each problem to callback with user. It
// returns OSTREL_DAT_OK whether or not problems were found or the callback stopped early, so
// problems reach the caller only through the callback and the summary.
int ostrel_dat_check(const ostrel_dat_archive* a, unsigned jobs, ostrel_dat_check_callback callback,
                     void* user, ostrel_dat_check_summary* summary, ostrel_dat_error** error) {
  return guarded(error, [&]() -> int {
    constexpr const char* kFunction = "ostrel_dat_check";
    if (a == nullptr) return fail_argument(error, kFunction, "archive is NULL");
#if defined(OSTREL_DAT_C_API_ENGINES)
    bool stopped = false;
    ops::CheckOptions options;
    // A jobs value of 0 is taken as 1.
    options.jobs = jobs == 0 ? 1 : jobs;
    const ops::CheckSummary seen =
        ops::check_archive(a->db, options, [&](const ops::CheckProblem& problem) {
          // With no callback the check still runs to its end, so the summary alone reports the
          // counts.
          if (callback == nullptr) return true;
          // The text is the problem's own string, passed as a pointer and a length rather than
          // copied.
          const ostrel_dat_check_problem out{
              static_cast<std::uint32_t>(problem.kind), problem.id.has_value() ? 1U : 0U,
              problem.id.value_or(0), problem.message.c_str(), problem.message.size()};
          // Any nonzero return stops the check. For example, a callback returning 1 on the first
          // problem sets stopped, the lambda returns false, and the summary reports stopped as 1.
          stopped = callback(&out, user) != 0;
          return !stopped;
        });
    // The summary is optional and is written only after the check has returned.
    if (summary != nullptr) {
      *summary = {seen.files,    seen.compressed,          seen.string_tables, seen.header.size(),
                  seen.problems, seen.files_with_problems, stopped ? 1U : 0U};
    }
    return OSTREL_DAT_OK;
#else
    (void)jobs;
    (void)callback;
    (void)user;
    (void)summary;
    return fail_argument(error, kFunction, "this library was built without its engines");
#endif
  });
}

}  // extern "C"
