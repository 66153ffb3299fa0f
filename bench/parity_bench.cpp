// The end-to-end parity work on a large sample archive: open it, fetch every
// string table in ascending identifier order, expand it when stored
// compressed, parse it and check that it was read to its last byte; beside
// reading the whole archive file sequentially, as cat does. Both rates are
// the archive's size per second, so their ratio is the inverse of the time
// ratio. The tool's check of the same archive runs as a child process, on
// every core, timed by the clock beside cat timed the same way.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchmarks.hpp"
#include "bench_sample.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table.hpp"
#include "support/fixture.hpp"
#include "support/sample_archive.hpp"

namespace ostrel_dat::bench {
namespace {

struct ParityFigures {
  bool ok = false;
  std::size_t tables = 0;
  std::uint64_t stored_bytes = 0;    // as the tables lie in the archive
  std::uint64_t expanded_bytes = 0;  // as the parser reads them
};

ParityFigures parity_work(const std::filesystem::path& path, ReadMethod method) {
  ParityFigures figures;
  auto db = DatDatabase::open(path, {.read_method = method});
  if (!db) return figures;
  std::vector<std::uint32_t> ids;
  for (const auto& [id, entry] : db->files()) {
    if (from_id_in_dat(id, db->dat_kind()) == DatFileType::StringTable) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  std::uint64_t entries = 0;
  for (std::uint32_t id : ids) {
    auto bytes = db->get_file(id);
    if (!bytes) return figures;
    ByteCursor cursor(*bytes);
    auto table = StringTable::read(cursor);
    if (!table || table->id != id || cursor.position() != bytes->size()) return figures;
    entries += table->strings.size();
    figures.stored_bytes += db->files().at(id).size;
    figures.expanded_bytes += bytes->size();
  }
  benchmark::DoNotOptimize(entries);
  figures.tables = ids.size();
  figures.ok = true;
  return figures;
}

void parity(benchmark::State& state, ReadMethod method, bool cold) {
  const std::int64_t size = sample_size();
  if (size == 0) {
    state.SkipWithError("no sample archive");
    return;
  }
  ParityFigures figures;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      evict_sample();
      state.ResumeTiming();
    }
    figures = parity_work(sample_path(), method);
    if (!figures.ok) {
      state.SkipWithError("parity work failed");
      break;
    }
  }
  set_bytes(state, static_cast<std::size_t>(size));
  state.counters["tables"] = static_cast<double>(figures.tables);
  state.counters["stored"] = static_cast<double>(figures.stored_bytes);
  state.counters["expanded"] = static_cast<double>(figures.expanded_bytes);
}

void sequential_read(benchmark::State& state, bool cold) {
  const std::int64_t size = sample_size();
  if (size == 0) {
    state.SkipWithError("no sample archive");
    return;
  }
  std::vector<char> buffer(128 * 1024);
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      evict_sample();
      state.ResumeTiming();
    }
    const int fd = ::open(sample_path().c_str(), O_RDONLY | O_CLOEXEC);
    std::int64_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
      total += n;
    ::close(fd);
    if (total != size) {
      state.SkipWithError("short read");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  set_bytes(state, static_cast<std::size_t>(size));
}

#if defined(OSTREL_DAT_TOOL)
extern "C" char** environ;

// `ostrel-dat check` on the sample, its output discarded; false unless it
// ran and found no problem.
bool run_tool_check() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string tool = OSTREL_DAT_TOOL;
  const std::string archive = sample_path().string();
  std::string check = "check";
  char* argv[] = {const_cast<char*>(tool.c_str()), check.data(), const_cast<char*>(archive.c_str()),
                  nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void tool_check(benchmark::State& state) {
  const std::int64_t size = sample_size();
  if (size == 0) {
    state.SkipWithError("no sample archive");
    return;
  }
  for (auto _ : state) {
    if (!run_tool_check()) {
      state.SkipWithError("ostrel-dat check failed");
      break;
    }
  }
  set_bytes(state, static_cast<std::size_t>(size));
}
#endif

}  // namespace

std::vector<Target> register_parity_benchmarks() {
  using benchmark::kMillisecond;
  benchmark::RegisterBenchmark("parity/cat", sequential_read, false)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("parity/mapped", parity, ReadMethod::MemoryMap, false)
      ->Unit(kMillisecond);
  benchmark::RegisterBenchmark("parity/positioned", parity, ReadMethod::PositionedReads, false)
      ->Unit(kMillisecond);
  // From the disk, not the page cache: waiting for it is the cost, so these
  // are timed by the clock rather than by processor time.
  benchmark::RegisterBenchmark("parity/cold/cat", sequential_read, true)
      ->Unit(kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("parity/cold/mapped", parity, ReadMethod::MemoryMap, true)
      ->Unit(kMillisecond)
      ->UseRealTime();
  std::vector<Target> targets = {
      {"parity work, mapped vs cat (time <= 4x)", "parity/mapped", "parity/cat", 0.25},
      {"parity work as the program runs it, positioned vs cat (time <= 10x)", "parity/positioned",
       "parity/cat", 0.1},
      {"parity work from disk, mapped vs cat", "parity/cold/mapped/real_time",
       "parity/cold/cat/real_time", 0, true},
  };
#if defined(OSTREL_DAT_TOOL)
  benchmark::RegisterBenchmark("check/tool", tool_check)->Unit(kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("check/cat", sequential_read, false)
      ->Unit(kMillisecond)
      ->UseRealTime();
  targets.push_back({"ostrel-dat check vs cat, by the clock (time <= 5x)", "check/tool/real_time",
                     "check/cat/real_time", 0.2});
#endif
  return targets;
}

}  // namespace ostrel_dat::bench
