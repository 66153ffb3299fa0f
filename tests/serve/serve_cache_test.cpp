// The viewer's memory against its documented bounds, on an archive whose
// expansions are given far more room than they fill: its cache of expanded
// files must count the bytes a file holds, not the bytes it produced.
#include <catch2/catch.hpp>
#include <cstdlib>
#include <string>

#include "http_client.hpp"
#include "ostrel_dat/hex.hpp"
#include "server_process.hpp"
#include "support/fixture.hpp"
#include "support/short_expansion_archive.hpp"

namespace {

using namespace ostrel_dat;
using serve_test::ServerProcess;

constexpr std::uint64_t kMiB = 1ULL << 20;

}  // namespace

TEST_CASE("serve: files whose expansion ends short keep the server within its cache bound",
          "[serve]") {
  // 61 files that share one 4 MiB payload, which declares 0xFFFFFFFF bytes
  // and ends at once: each expansion is given tens of MiB and yields nothing.
  const fixture::ShortExpansionArchive made = fixture::short_expansion_archive();
  const fixture::TempFile file(made.bytes, "short.dat");
  // Under AddressSanitizer freed memory waits in a quarantine before it is
  // given back; the server's resident set should show what it holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ServerProcess server({file.path().string()},
                       {std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                        ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"});
  // The server itself, archive open: what the sanitizers' shadow and the
  // tool's own image take varies from build to build.
  const std::uint64_t at_start = server.memory("VmRSS");
  for (const std::uint32_t id : made.ids) {
    const std::string target = "/api/file/" + hex8(id);
    CAPTURE(target);
    const auto answer = serve_test::fetch(
        server.port(), serve_test::get_request(target, server.authority(),
                                               "Authorization: Bearer " + server.token() + "\r\n"));
    REQUIRE(answer);
    CHECK(answer->status == 200);
    CHECK(answer->body.empty());
  }
  // The cache of expanded files, as documented, and 64 MiB more for the
  // server's work beside it.
  constexpr std::uint64_t kBound = (64 + 64) * kMiB;
  const std::uint64_t resident = server.memory("VmRSS");
  CAPTURE(at_start / kMiB, resident / kMiB);
  CHECK(resident - at_start < kBound);
  CHECK(server.stop() == 0);
}
