// The viewer's search on an archive made to swamp it: sixty entries share
// one chain whose table holds a text of four million characters and two
// hundred of four thousand. Pages stay within their bytes, the search within
// its deadline, and the server within its memory.
#include <catch2/catch.hpp>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "http_client.hpp"
#include "serve_archives.hpp"
#include "server_process.hpp"
#include "support/fixture.hpp"

namespace {

using namespace ostrel_dat;
using namespace std::chrono_literals;
using serve_test::ServerProcess;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The bytes of JSON a page holds at most, as the viewer's documentation
// says.
constexpr std::size_t kPageBytes = 4 << 20;
constexpr std::size_t kHitUnits = 2000;

struct Page {
  Json body;
  std::size_t bytes = 0;
  std::chrono::milliseconds took{};
};

Page search(const ServerProcess& server, const std::string& query) {
  const auto start = Clock::now();
  const auto answer = serve_test::fetch(
      server.port(), serve_test::get_request("/api/search?" + query, server.authority(),
                                             "Authorization: Bearer " + server.token() + "\r\n"));
  REQUIRE(answer);
  REQUIRE(answer->status == 200);
  return {Json::parse(answer->body), answer->body.size(),
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
}

// Hit n of a search that matches every text: the tables in order, each with
// its huge text (key 1) and then its short ones.
std::uint32_t table_of(std::size_t n) {
  return 0x23000001 + static_cast<std::uint32_t>(n / (1 + serve_test::kShortTexts));
}
std::uint32_t key_of(std::size_t n) {
  return 1 + static_cast<std::uint32_t>(n % (1 + serve_test::kShortTexts));
}

}  // namespace

TEST_CASE("serve: a search that marks every letter of megabyte texts answers bounded pages",
          "[serve]") {
  constexpr std::uint32_t kTables = 1;
  fixture::TempFile file(serve_test::shared_table_archive(kTables), "shared.dat");
  ServerProcess server({file.path().string(), "--search-timeout", "600"});

  // Every 'a' matches: 2,000 marks to a hit, so that a thousand hits would
  // make some 25 MB of JSON.
  const Page first = search(server, "q=a&limit=1000");
  INFO(first.bytes << " bytes");
  const Json& hits = first.body.at("hits");
  CHECK(first.body.at("total") == kTables * (1 + serve_test::kShortTexts));
  CHECK(first.body.at("partial") == false);
  CHECK(first.body.at("truncated") == true);
  CHECK(first.bytes <= kPageBytes + 4096);
  REQUIRE(hits.size() > 10);
  CHECK(hits.size() < 1000);
  for (std::size_t n = 0; n < hits.size(); ++n) {
    INFO("hit " << n);
    const Json& hit = hits.at(n);
    CHECK(hit.at("table") == table_of(n));
    CHECK(hit.at("key") == key_of(n));
    CHECK(hit.at("text") == std::string(kHitUnits, 'a'));
    CHECK(hit.at("truncated") == true);
    REQUIRE(hit.at("marks").size() == kHitUnits);
    CHECK(hit.at("marks").back() == Json({kHitUnits - 1, kHitUnits}));
  }
  // The next page starts where this one stopped.
  const Page next = search(server, "q=a&limit=1000&offset=" + std::to_string(hits.size()));
  REQUIRE_FALSE(next.body.at("hits").empty());
  CHECK(next.body.at("hits").at(0).at("key") == key_of(hits.size()));
  CHECK(next.body.at("hits").at(0).at("table") == table_of(hits.size()));
  CHECK(server.stop() == 0);
}

TEST_CASE(
    "serve: a search of sixty entries sharing megabyte texts answers by its deadline, "
    "in bounded memory",
    "[serve]") {
  fixture::TempFile file(serve_test::shared_table_archive(60), "shared.dat");
  // Under AddressSanitizer freed memory waits in a quarantine before it is
  // given back; the server's resident set should show what it holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  ServerProcess server({file.path().string(), "--search-timeout", "2"},
                       {std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                        ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"});
  const std::uint64_t resident = server.memory("VmRSS");
  // One match to a text, the whole of it: a page of a thousand cut texts.
  const Page page = search(server, "q=%5Cw%2B&regex=1&limit=1000");
  const std::uint64_t peak = server.memory("VmHWM");
  INFO(page.took.count() << " ms, " << page.body.at("total") << " hits; resident "
                         << (resident >> 20) << " MiB at the start, at most " << (peak >> 20)
                         << " MiB since");
  // The deadline, then the files being searched finish and the page is
  // written: a moment, given generously here for a busy machine.
  CHECK(page.took < 2s + 6s);
  for (const Json& hit : page.body.at("hits")) {
    CHECK(hit.at("text").get<std::string>().size() <= kHitUnits);
    CHECK(hit.at("marks") == Json::parse(R"([[0, 2000]])"));
  }
  // The table expanded once (9 MB), a text decoded on each thread and the
  // page; the texts found, 4 MB each for the huge one, are never held whole.
  CHECK(peak - resident < (64ULL << 20));
  CHECK(server.stop() == 0);
}
