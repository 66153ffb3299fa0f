// `ostrel-dat serve` against connections held open without the token: they
// may take every slot there is, and the user, with the token, still gets in
// at once and keeps the connection it showed the token on.
#include <catch2/catch.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostile_crowd.hpp"
#include "http_client.hpp"
#include "serve_archives.hpp"
#include "server_process.hpp"
#include "support/fixture.hpp"

namespace {

using namespace ostrel_dat;
using namespace std::chrono_literals;
using serve_test::HttpConnection;
using serve_test::ServerProcess;
using Clock = std::chrono::steady_clock;

std::string api_request(const ServerProcess& server) {
  return serve_test::get_request("/api/info", server.authority(),
                                 "Authorization: Bearer " + server.token() + "\r\n");
}

}  // namespace

TEST_CASE("serve: 256 connections without the token lock the user out for no time", "[serve]") {
  fixture::TempFile file(serve_test::old_archive(), "old.dat");
  ServerProcess server({file.path().string()});
  // The archive's summary is made on the first request: not what is timed.
  REQUIRE(serve_test::fetch(server.port(), api_request(server)));
  // As many as the server keeps for clients it does not know, in every way
  // of holding one: kept alive with page requests, refused API requests,
  // idle, sending slowly; each closed one is opened again at once.
  serve_test::HostileCrowd crowd(server.port(), server.authority(), 256);

  for (int round = 0; round < 5; ++round) {
    INFO("round " << round);
    const auto start = Clock::now();
    HttpConnection user(server.port(), 10s);
    REQUIRE(user.send(api_request(server)));
    const auto answer = user.read();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    INFO("answered after " << waited.count() << " ms");
    REQUIRE(answer);
    CHECK(answer->status == 200);
    CHECK(waited < 2s);
  }

  // The connection the token was shown on keeps its place however many
  // newcomers push the others out.
  HttpConnection user(server.port(), 10s);
  REQUIRE(user.send(api_request(server)));
  REQUIRE(user.read());
  {
    std::vector<std::unique_ptr<HttpConnection>> newcomers;
    for (int i = 0; i < 300; ++i)
      newcomers.push_back(std::make_unique<HttpConnection>(server.port(), 10s));
    auto last = serve_test::fetch(server.port(), serve_test::get_request("/", server.authority()));
    REQUIRE(last);
  }
  REQUIRE(user.send(api_request(server)));
  const auto again = user.read();
  REQUIRE(again);
  CHECK(again->status == 200);
  INFO(server.output());
  CHECK(server.stop() == 0);
}

TEST_CASE("serve: past the limit of connections the first to come leaves first", "[serve]") {
  fixture::TempFile file(serve_test::old_archive(), "old.dat");
  ServerProcess server({file.path().string(), "--max-connections", "4"});
  const std::string page = serve_test::get_request("/", server.authority());
  // The limit exactly: each answered on its connection, kept alive.
  std::vector<std::unique_ptr<HttpConnection>> open;
  for (int i = 0; i < 4; ++i) {
    open.push_back(std::make_unique<HttpConnection>(server.port(), 3s));
    REQUIRE(open.back()->send(page));
    REQUIRE(open.back()->read());
  }
  // One more gets in; the first goes, the others stay.
  HttpConnection fifth(server.port(), 3s);
  REQUIRE(fifth.send(page));
  REQUIRE(fifth.read());
  CHECK(open[0]->closed_by_server());
  for (std::size_t i = 1; i < open.size(); ++i) {
    INFO("connection " << i);
    REQUIRE(open[i]->send(page));
    const auto answer = open[i]->read();
    REQUIRE(answer);
    CHECK(answer->status == 200);
  }
  CHECK(server.stop() == 0);
}
