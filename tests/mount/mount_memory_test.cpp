// The daemon's memory against what --cache-size and the mount's other bounds
// allow, on an archive whose expansions are given far more room than they
// fill: the cache must count the bytes an expansion holds, not the bytes it
// produced.
#include <fcntl.h>
#include <unistd.h>

#include <catch2/catch.hpp>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "mount_tool.hpp"
#include "ostrel_dat/hex.hpp"
#include "support/fixture.hpp"
#include "support/short_expansion_archive.hpp"

namespace ostrel_dat::mount_test {
namespace {

constexpr std::uint64_t kMiB = 1ULL << 20;

// The resident set of process `pid`, from /proc.
std::optional<std::uint64_t> resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return std::nullopt;
}

// An environment variable set for the processes this test starts, and put
// back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST_CASE("ostrel-dat mount: expansions that end short hold no more than --cache-size allows") {
  // 61 files that share one 4 MiB payload, which declares 0xFFFFFFFF bytes
  // and ends at once: each expansion is given tens of MiB and yields nothing.
  const fixture::ShortExpansionArchive made = fixture::short_expansion_archive();
  const fixture::TempFile archive(made.bytes);
  // Under AddressSanitizer freed memory waits in a quarantine before it is
  // given back; the daemon's resident set should show what it holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const ScopedEnv quarantine("ASAN_OPTIONS", std::string(asan ? asan : "") +
                                                 ":quarantine_size_mb=0"
                                                 ":thread_local_quarantine_size_kb=0");
  MountProcess mount(OSTREL_DAT_TOOL, {"--cache-size", "16M", archive.path().string()});

  std::vector<std::uint8_t> buffer(64 * 1024);
  for (const std::uint32_t id : made.ids) {
    const std::string path = "Texture/" + hex8(id) + ".bin";
    CAPTURE(path);
    const int fd = ::open((mount / path).c_str(), O_RDONLY);
    REQUIRE(fd >= 0);
    // The expansion is shorter than the size declared: an I/O error.
    CHECK(::read(fd, buffer.data(), buffer.size()) == -1);
    CHECK(errno == EIO);
    ::close(fd);
  }

  // The cache asked for; beside it, as documented: 8 MiB each of block
  // lists, texts and files read ahead, the expansion budget's 64 MiB in
  // flight, and for each of 8 threads a request and a whole file of 1 MiB;
  // then 64 MiB for the daemon itself.
  constexpr std::uint64_t kBound = (16 + 8 + 8 + 8 + 64 + 8 * 2 + 64) * kMiB;
  const auto resident = resident_bytes(mount.pid());
  REQUIRE(resident);
  CAPTURE(*resident / kMiB);
  CHECK(*resident < kBound);
  CHECK(mount.stop() == 0);
}

}  // namespace ostrel_dat::mount_test
