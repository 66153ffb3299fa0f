// ostrel-dat mount on the sample archive, each beside what a user would do
// without it: tar of a fresh mount against extract into a tmpfs, a second
// tar against the first and against tar of the extracted files, random 4 KiB
// reads inside a 64 MiB stored file, ls -lR, and the daemon's peak memory
// against its bound. Mounting and
// unmounting are left out of every figure: each benchmark times itself
// (manual time) around the work alone.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_sample.hpp"
#include "benchmarks.hpp"

#if defined(OSTREL_DAT_TOOL) && defined(OSTREL_DAT_BENCH_MOUNT)
#include "ostrel_dat/dat_database.hpp"
#include "support/fixture.hpp"
#include "support/mount_process.hpp"
#endif

extern "C" char** environ;

namespace ostrel_dat::bench {
#if defined(OSTREL_DAT_TOOL) && defined(OSTREL_DAT_BENCH_MOUNT)
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The cache limit the daemon runs with (the default).
constexpr std::uint64_t kCacheBytes = 256ULL << 20;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `argv` with standard error discarded; the bytes it writes to
// standard output, or -1 unless it exits with status 0.
std::int64_t run_counting_output(std::vector<std::string> argv) {
  int out[2];
  if (::pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> raw;
  for (std::string& arg : argv) raw.push_back(arg.data());
  raw.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::int64_t total = 0;
  std::vector<char> buffer(1 << 20);
  for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer.data(), buffer.size())) > 0;)
    total += n;
  ::close(out[0]);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return total;
}

// The bytes extract writes for the sample: every file expanded.
std::uint64_t sample_expanded_bytes() {
  static const std::uint64_t total = [] {
    std::uint64_t sum = 0;
    auto db = DatDatabase::open(sample_path());
    if (!db) return sum;
    for (const auto& [id, entry] : db->files()) {
      if (auto size = db->declared_size(entry)) sum += *size;
    }
    return sum;
  }();
  return total;
}

const fs::path kExtractDir = "/dev/shm/ostrel-dat-bench-extract";

void extract_to_tmpfs(benchmark::State& state) {
  for (auto _ : state) {
    fs::remove_all(kExtractDir);
    const auto start = Clock::now();
    if (run_counting_output({OSTREL_DAT_TOOL, "extract", sample_path().string(),
                             kExtractDir.string()}) < 0) {
      state.SkipWithError("ostrel-dat extract failed");
      break;
    }
    state.SetIterationTime(seconds_since(start));
  }
  fs::remove_all(kExtractDir);
  set_bytes(state, sample_expanded_bytes());
}

// Peak and current resident memory of a process, in bytes.
std::uint64_t status_bytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// tar of a fresh mount; `warm`: the second tar of it, the first untimed.
void mount_tar(benchmark::State& state, bool warm) {
  for (auto _ : state) {
    const fixture::MountProcess mount(OSTREL_DAT_TOOL, {sample_path().string()});
    const std::vector<std::string> tar{"tar", "-cf", "-", "-C", mount.dir().string(), "."};
    if (warm && run_counting_output(tar) < 0) {
      state.SkipWithError("tar failed");
      break;
    }
    const auto start = Clock::now();
    if (run_counting_output(tar) < 0) {
      state.SkipWithError("tar failed");
      break;
    }
    state.SetIterationTime(seconds_since(start));
  }
  set_bytes(state, sample_expanded_bytes());
}

// tar of the extracted files in a tmpfs: what a tar that reaches no daemon
// at all costs, the floor for the second tar of a mount.
void tar_tmpfs(benchmark::State& state) {
  fs::remove_all(kExtractDir);
  run_counting_output({OSTREL_DAT_TOOL, "extract", sample_path().string(), kExtractDir.string()});
  for (auto _ : state) {
    const auto start = Clock::now();
    if (run_counting_output({"tar", "-cf", "-", "-C", kExtractDir.string(), "."}) < 0) {
      state.SkipWithError("tar failed");
      break;
    }
    state.SetIterationTime(seconds_since(start));
  }
  fs::remove_all(kExtractDir);
  set_bytes(state, sample_expanded_bytes());
}

// The daemon's peak resident memory while tar reads the whole mount, against
// its bound: what it holds once mounted (the index and the names), the
// cache limit and 64 MiB. The rate reported is bound / peak, so that 1 or
// more meets it; the figures themselves are counters.
void mount_memory(benchmark::State& state) {
  double bound = 0;
  double peak = 0;
  for (auto _ : state) {
    const fixture::MountProcess mount(OSTREL_DAT_TOOL, {sample_path().string()});
    const std::uint64_t mounted = status_bytes(mount.pid(), "VmRSS");
    if (run_counting_output({"tar", "-cf", "-", "-C", mount.dir().string(), "."}) < 0) {
      state.SkipWithError("tar failed");
      break;
    }
    peak = static_cast<double>(status_bytes(mount.pid(), "VmHWM"));
    bound = static_cast<double>(mounted + kCacheBytes + (64ULL << 20));
    state.SetIterationTime(peak / bound);
  }
  state.counters["peak_MiB"] = peak / (1 << 20);
  state.counters["bound_MiB"] = bound / (1 << 20);
  set_items(state, 1);
}

// ls -lR of a fresh mount, or (`mounted` false) of the extracted files in a
// tmpfs.
void list_all(benchmark::State& state, bool mounted) {
  if (!mounted) {
    fs::remove_all(kExtractDir);
    run_counting_output({OSTREL_DAT_TOOL, "extract", sample_path().string(), kExtractDir.string()});
  }
  for (auto _ : state) {
    std::optional<fixture::MountProcess> mount;
    if (mounted) mount.emplace(OSTREL_DAT_TOOL, std::vector<std::string>{sample_path().string()});
    const fs::path dir = mounted ? mount->dir() : kExtractDir;
    const auto start = Clock::now();
    if (run_counting_output({"ls", "-lR", dir.string()}) < 0) {
      state.SkipWithError("ls failed");
      break;
    }
    state.SetIterationTime(seconds_since(start));
  }
  if (!mounted) fs::remove_all(kExtractDir);
  set_items(state, 1);
}

constexpr std::uint32_t kLargeId = 0x06000001;
constexpr std::size_t kLargeSize = 64 << 20;
constexpr std::size_t kReadsPerIteration = 2000;

const fixture::TempFile& large_stored_archive() {
  static const fixture::TempFile file([] {
    fixture::ArchiveSpec spec;
    std::vector<std::uint8_t> data(kLargeSize);
    std::mt19937 random(1);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    spec.files.push_back({kLargeId, std::move(data), false, 0, 0, 0});
    return fixture::build_archive(spec).bytes;
  }());
  return file;
}

// Random 4 KiB reads of the 64 MiB file: through the mount with O_DIRECT,
// so that each read reaches the daemon, or of the archive file itself.
void random_reads(benchmark::State& state, bool mounted) {
  const fs::path archive = large_stored_archive().path();
  std::optional<fixture::MountProcess> mount;
  if (mounted) mount.emplace(OSTREL_DAT_TOOL, std::vector<std::string>{archive.string()});
  const fs::path path = mounted ? mount->dir() / "Texture/06000001.bin" : archive;
  const int fd = ::open(path.c_str(), O_RDONLY | (mounted ? O_DIRECT : 0));
  if (fd < 0) {
    state.SkipWithError("cannot open the file");
    return;
  }
  std::mt19937 random(2);
  std::vector<std::uint8_t> buffer(4096);
  for (auto _ : state) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kReadsPerIteration; ++i) {
      const auto pos = static_cast<off_t>(random() % (kLargeSize - buffer.size()));
      if (::pread(fd, buffer.data(), buffer.size(), pos) != 4096) state.SkipWithError("short read");
    }
    state.SetIterationTime(seconds_since(start));
  }
  ::close(fd);
  set_items(state, kReadsPerIteration);
}

}  // namespace
#endif

std::vector<Target> register_mount_benchmarks() {
#if defined(OSTREL_DAT_TOOL) && defined(OSTREL_DAT_BENCH_MOUNT)
  using benchmark::kMillisecond;
  if (!fixture::missing_fuse().empty()) return {};
  benchmark::RegisterBenchmark("mount/extract_tmpfs", extract_to_tmpfs)
      ->Unit(kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("mount/tar_cold", mount_tar, false)
      ->Unit(kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("mount/tar_warm", mount_tar, true)
      ->Unit(kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("mount/tar_tmpfs", tar_tmpfs)
      ->Unit(kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("mount/ops/memory_headroom", mount_memory)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("mount/ops/ls_lR", list_all, true)
      ->Unit(kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("mount/ops/ls_lR_tmpfs", list_all, false)
      ->Unit(kMillisecond)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("mount/ops/random_4k", random_reads, true)->UseManualTime();
  benchmark::RegisterBenchmark("mount/ops/random_4k_archive", random_reads, false)
      ->UseManualTime();
  return {
      {"tar of a cold mount vs extract into a tmpfs", "mount/tar_cold/iterations:1/manual_time",
       "mount/extract_tmpfs/iterations:1/manual_time", 0.5},
      {"second tar of a mount vs the first", "mount/tar_warm/iterations:1/manual_time",
       "mount/tar_cold/iterations:1/manual_time", 3.0},
      {"second tar of a mount vs tar of the extracted files in a tmpfs",
       "mount/tar_warm/iterations:1/manual_time", "mount/tar_tmpfs/iterations:1/manual_time", 0,
       true},
      {"random 4 KiB reads in a 64 MiB stored file", "mount/ops/random_4k/manual_time", "", 20000},
      {"the same on the archive file (page cache)", "mount/ops/random_4k_archive/manual_time", "",
       0, true},
      {"ls -lR of the mount, per second (< 0.5 s)", "mount/ops/ls_lR/iterations:1/manual_time", "",
       2.0},
      {"ls -lR of the extracted files in a tmpfs", "mount/ops/ls_lR_tmpfs/iterations:1/manual_time",
       "", 0, true},
      {"daemon memory during tar: bound / peak", "mount/ops/memory_headroom/iterations:1/manual_time",
       "", 1.0},
  };
#else
  return {};
#endif
}

}  // namespace ostrel_dat::bench
