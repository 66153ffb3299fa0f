// `ostrel-dat serve` against hostile clients: raw requests over a socket,
// each row checked for its status and its body, and the server checked to
// answer a plain request after every one.
#include <catch2/catch.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http_client.hpp"
#include "ostrel_dat/ostrel_dat.hpp"
#include "serve_archives.hpp"
#include "server_process.hpp"
#include "support/fixture.hpp"

namespace {

using namespace ostrel_dat;
using namespace std::chrono_literals;
using serve_test::HttpConnection;
using serve_test::ServerProcess;
using Json = nlohmann::json;

// One request sent to the server and the answer it must get. Each row goes out on a fresh
// connection, and afterwards a plain /api/info must still succeed.
struct Row {
  std::string what;
  std::string request;  // sent as it is
  int status;           // 0: the connection closes without an answer
  // The exact body expected; without it an error's body must be JSON
  // {"error": ...}.
  std::optional<std::string> body{};
  // Compared verbatim with the answer's Content-Range header. The empty default means the answer's
  // Content-Range must be empty, as for every row that is not about ranges.
  std::string content_range{};
  // Sent one byte at a time at this pace, for a few seconds at most.
  std::chrono::milliseconds pace{0};
};

// Turns an id into the eight upper-case hex digits used in /api/file paths, zero padded:
// 0x06000010 gives "06000010". The buffer holds the eight digits and the terminator.
std::string hex(std::uint32_t id) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", id);
  return buf;
}

// Returns bytes [first, first + length) as a string to compare with an answer's body. The caller
// keeps first + length within the vector: the last page of the 10,000-byte file is first 8192,
// length 1808.
std::string slice(const std::vector<std::uint8_t>& bytes, std::size_t first, std::size_t length) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(first),
          bytes.begin() + static_cast<std::ptrdiff_t>(first + length)};
}

// Paced rows trickle out one byte per pace. Sending stops once a send fails (the server has
// closed) or 3 s have passed, so the slow-sender row lasts about 3 s at most, well past the
// 1-second request timeout given at start.
void send_row(HttpConnection& connection, const Row& row) {
  if (row.pace == 0ms) {
    connection.send(row.request);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + 3s;
  for (char byte : row.request) {
    if (!connection.send(std::string_view(&byte, 1))) return;
    if (std::chrono::steady_clock::now() > until) return;
    std::this_thread::sleep_for(row.pace);
  }
}

}  // namespace

TEST_CASE("serve: hostile requests get their refusal and the server keeps answering",
          "[serve]") {
  fixture::TempFile file(serve_test::old_archive(), "old.dat");
  // Opens the same archive directly, so expected bodies come from the library and not from the
  // server under test.
  const DatDatabase db = DatDatabase::open(file.path()).value();
  // A request timeout of 1 s lets the server drop the slow sender well inside send_row's 3-second
  // limit.
  ServerProcess server({file.path().string(), "--request-timeout", "1"});
  const std::string host = server.authority();
  const std::string token = server.token();
  const std::string bearer = "Authorization: Bearer " + token + "\r\n";
  // Builds a request that carries the bearer token plus any extra header lines. Rows that test the
  // token itself call get_request directly instead.
  auto get = [&](const std::string& target, const std::string& extra = "") {
    return serve_test::get_request(target, host, bearer + extra);
  };

  std::vector<Row> rows;
  // The hex view's pages over files whose sizes end every way that matters,
  // then a range past the end and one far past it.
  std::vector<std::uint32_t> files = {0x06000003, 0x06000001};
  for (std::uint32_t k = 0; k < std::size(serve_test::kPageEdgeSizes); ++k)
    files.push_back(serve_test::kFirstPageEdgeFile + k);
  for (std::uint32_t id : files) {
    const auto bytes = db.get_file(id).value();
    const std::size_t size = bytes.size();
    const std::string target = "/api/file/" + hex(id);
    const std::string of_size = "/" + std::to_string(size);
    // One row per page, asked for the way the hex view asks: bytes=first-(first+4095). An end past
    // the file is cut. A 4,097-byte file gives pages 0-4095 and 4096-4096, the latter with
    // Content-Range "bytes 4096-4096/4097". The empty file gets no page rows.
    for (std::size_t first = 0; first < size; first += 4096) {
      const std::size_t length = std::min<std::size_t>(4096, size - first);
      rows.push_back({"a page of " + target,
                      get(target, "Range: bytes=" + std::to_string(first) + "-" +
                                      std::to_string(first + 4095) + "\r\n"),
                      206, slice(bytes, first, length),
                      "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) +
                          of_size});
    }
    rows.push_back({"the range after the last byte of " + target,
                    get(target, "Range: bytes=" + std::to_string(size) + "-\r\n"), 416,
                    std::nullopt, "bytes *" + of_size});
    rows.push_back({"a range ending far past the end of " + target,
                    get(target, "Range: bytes=0-999999999\r\n"), size == 0 ? 416 : 206,
                    size == 0 ? std::nullopt : std::optional(slice(bytes, 0, size)),
                    size == 0 ? "bytes */0" : "bytes 0-" + std::to_string(size - 1) + of_size});
  }
  const auto ten_k = db.get_file(0x06000001).value();
  const std::string ten_k_target = "/api/file/06000001";
  auto ranged = [&](const std::string& range) {
    return get(ten_k_target, "Range: " + range + "\r\n");
  };
  // Builds 600 single-byte ranges, 0-0, 2-2, … 1198-1198. None overlap, so only their number can
  // make the server refuse them.
  std::string many = "bytes=0-0";
  for (int i = 1; i < 600; ++i)
    many += "," + std::to_string(2 * i) + "-" + std::to_string(2 * i);
  // 100 headers of about a kilobyte each, some 100 KB of header in all, which must be refused with
  // 431.
  std::string flood = "GET /api/info HTTP/1.1\r\nHost: " + host + "\r\n";
  for (int i = 0; i < 100; ++i)
    flood += "X-Flood-" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
  flood += "\r\n";
  // The first half of the token, for checking that a partial match is refused.
  const std::string prefix = token.substr(0, token.size() / 2);

  // Notes on the expectations: a unit other than bytes is ignored, giving 200 with the whole body
  // and no Content-Range. Two Range headers are refused even when one is of another unit.
  // Duplicate Host or Authorization headers give 400 before any token is compared, so a right
  // token after a wrong one still gets 400. The token counts only in an Authorization Bearer
  // header and only when whole. The binary row ends in a blank line so that it reads as a complete
  // request.
  const std::vector<Row> more = {
      {"an inverted range", ranged("bytes=100-50"), 416, std::nullopt, "bytes */10000"},
      {"overlapping ranges", ranged("bytes=0-4095,100-200"), 416, std::nullopt, "bytes */10000"},
      {"600 ranges", ranged(many), 416, std::nullopt, "bytes */10000"},
      {"a malformed range", ranged("bytes=x-1"), 416, std::nullopt, "bytes */10000"},
      {"a range without a dash", ranged("bytes=5"), 416, std::nullopt, "bytes */10000"},
      {"a negative start", ranged("bytes=-5-10"), 416, std::nullopt, "bytes */10000"},
      {"an empty suffix", ranged("bytes=-0"), 416, std::nullopt, "bytes */10000"},
      {"a suffix longer than the file", ranged("bytes=-20000"), 206, slice(ten_k, 0, 10000),
       "bytes 0-9999/10000"},
      {"the last bytes", ranged("bytes=-10"), 206, slice(ten_k, 9990, 10), "bytes 9990-9999/10000"},
      {"an end beyond 64 bits", ranged("bytes=9990-99999999999999999999999"), 206,
       slice(ten_k, 9990, 10), "bytes 9990-9999/10000"},
      {"a unit other than bytes", ranged("pages=0-1"), 200, slice(ten_k, 0, 10000)},
      {"two Range headers", get(ten_k_target, "Range: bytes=0-9\r\nRange: bytes=10-19\r\n"),
       416, std::nullopt, "bytes */10000"},
      {"two Range headers, one of another unit",
       get(ten_k_target, "Range: pages=0-1\r\nRange: bytes=0-9\r\n"), 416, std::nullopt,
       "bytes */10000"},
      {"a ranged HEAD", "HEAD " + ten_k_target + " HTTP/1.1\r\nHost: " + host + "\r\n" + bearer +
                            "Range: bytes=0-99\r\n\r\n",
       206, std::string(), "bytes 0-99/10000"},
      // Limits on the request itself, before anything looks at it.
      {"a header flood", flood, 431},
      {"a request line too long", get("/api/files?prefix=" + std::string(9000, '0')), 414},
      {"a request line without an end",
       "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n", 414},
      {"a slow sender", get("/api/info", "X-Slow: " + std::string(40, 'a') + "\r\n"), 0,
       std::nullopt, "", 250ms},
      {"two Host headers", get("/api/info", "Host: " + host + "\r\n"), 400},
      {"no Host header", "GET /api/info HTTP/1.1\r\n" + bearer + "\r\n", 400},
      {"a body", "GET /api/info HTTP/1.1\r\nHost: " + host + "\r\n" + bearer +
                     "Content-Length: 5\r\n\r\nhello",
       413},
      {"a chunked body", get("/api/info", "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n", 413},
      {"a POST", "POST /api/info HTTP/1.1\r\nHost: " + host + "\r\n" + bearer +
                     "Content-Length: 0\r\n\r\n",
       405},
      {"not HTTP", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
      // The address: a page of another site rebinding its name to this one.
      {"another site's name", serve_test::get_request("/api/info", "attacker.example", bearer),
       421},
      {"a name for the address", serve_test::get_request("/api/info", "localhost", bearer), 421},
      {"another port", serve_test::get_request("/api/info", "127.0.0.1:1", bearer), 421},
      // The token: only in the Authorization header, only the whole of it.
      {"no token", serve_test::get_request("/api/info", host), 403},
      {"the token in a cookie",
       serve_test::get_request("/api/info", host,
                               "Cookie: ostrel_dat_token_" + std::to_string(server.port()) + "=" +
                                   token + "\r\n"),
       403},
      {"the token in the query", serve_test::get_request("/api/info?token=" + token, host), 403},
      {"the token in the query too", get("/api/info?token=" + token), 403},
      {"an empty token", serve_test::get_request("/api/info", host, "Authorization: Bearer \r\n"),
       403},
      {"a prefix of the token",
       serve_test::get_request("/api/info", host, "Authorization: Bearer " + prefix + "\r\n"), 403},
      {"the token and more",
       serve_test::get_request("/api/info", host, "Authorization: Bearer " + token + "0\r\n"), 403},
      {"a wrong token",
       serve_test::get_request("/api/info", host,
                               "Authorization: Bearer " + std::string(token.size(), '0') + "\r\n"),
       403},
      {"two Authorization headers", serve_test::get_request("/api/info", host, bearer + bearer),
       400},
      {"a wrong token, then the right one",
       serve_test::get_request("/api/info", host, "Authorization: Bearer 0\r\n" + bearer), 400},
      {"another scheme",
       serve_test::get_request("/api/info", host, "Authorization: Basic " + token + "\r\n"), 403},
      {"a bytes range without the token",
       serve_test::get_request(ten_k_target, host, "Range: bytes=0-9\r\n"), 403},
      // Paths: nothing but the embedded files and the API.
      {"a path out of the page", serve_test::get_request("/../../../etc/passwd", host), 404},
      {"an encoded path out of the page",
       serve_test::get_request("/%2e%2e/%2e%2e/etc/passwd", host), 404},
      {"a filesystem path", serve_test::get_request("/etc/passwd", host), 404},
      {"a diff without a second archive", get("/api/diff"), 404},
  };
  // The page rows come first, then the fixed rows.
  rows.insert(rows.end(), more.begin(), more.end());

  // Each connection is closed at the end of the inner block, before the follow-up fetch, so a row
  // that hangs or kills its own connection cannot stand in for the server's health check.
  for (const Row& row : rows) {
    INFO(row.what);
    {
      HttpConnection connection(server.port(), 10s);
      send_row(connection, row);
      // Only the ranged HEAD row passes true here; its expected body is empty even though its
      // Content-Range names 100 bytes.
      const auto answer = connection.read(row.request.starts_with("HEAD "));
      // A status of 0 is only used by the slow sender: the server must close the connection and
      // write nothing.
      if (row.status == 0) {
        CHECK_FALSE(answer);
        CHECK(connection.closed_by_server());
      } else {
        REQUIRE(answer);
        CHECK(answer->status == row.status);
        // Every answer, refusals included, must carry nosniff.
        CHECK(answer->header("x-content-type-options") == "nosniff");
        CHECK(answer->header("content-range") == row.content_range);
        if (row.body) {
          CHECK(answer->body.size() == row.body->size());
          CHECK(answer->body == *row.body);
        } else {
          // Rows without an exact body expect a JSON error. The "root:" check guards the path rows
          // against serving a password file's content.
          CHECK(answer->header("content-type") == "application/json");
          CHECK(Json::parse(answer->body).at("error").is_string());
          CHECK(answer->body.find("root:") == std::string::npos);
        }
      }
    }
    // Checks after every row, refusals included, that the server still answers a plain request
    // with the token.
    const auto after = serve_test::fetch(server.port(), get("/api/info"));
    REQUIRE(after);
    CHECK(after->status == 200);
  }

  {
    // A client without the token pipelines two requests. It gets one 403 marked Connection: close
    // and then a closed socket, so the second request is never answered. A client with the token
    // that pipelines a 404 and then /api/info keeps its connection: the 404 carries no Connection
    // header and the next answer follows on the same socket.
    INFO("a refusal ends the connection of a client without the token, and only theirs");
    HttpConnection stranger(server.port(), 10s);
    stranger.send(serve_test::get_request("/api/info", host) + serve_test::get_request("/", host));
    const auto refused = stranger.read();
    REQUIRE(refused);
    CHECK(refused->status == 403);
    CHECK(refused->header("connection") == "close");
    CHECK(stranger.closed_by_server());
    HttpConnection user(server.port(), 10s);
    user.send(get("/api/nothing") + get("/api/info"));
    const auto missing = user.read();
    REQUIRE(missing);
    CHECK(missing->status == 404);
    CHECK(missing->header("connection").empty());
    const auto info = user.read();
    REQUIRE(info);
    CHECK(info->status == 200);
  }

  {
    // Three pipelined requests must come back in order. The 404 in the middle is told apart by its
    // status, but its body must still parse as JSON.
    INFO("pipelined requests are answered in order");
    HttpConnection connection(server.port());
    connection.send(get("/api/entry/06000001") + get("/api/nothing") + get("/api/entry/06000002"));
    for (const char* expected : {"0x06000001", "", "0x06000002"}) {
      const auto answer = connection.read();
      REQUIRE(answer);
      const Json body = Json::parse(answer->body);
      if (*expected == '\0') {
        CHECK(answer->status == 404);
      } else {
        CHECK(body.at("id_hex") == expected);
      }
    }
  }

  {
    // The embedded page and its script and style load without the token. No answer may set a
    // cookie. The CSP must forbid everything by default and allow scripts only from the page's own
    // origin, with no "unsafe" source.
    INFO("the page's own files need no token and set no cookie");
    for (const char* path : {"/", "/app.js", "/style.css"}) {
      const auto answer = serve_test::fetch(server.port(), serve_test::get_request(path, host));
      REQUIRE(answer);
      CHECK(answer->status == 200);
      CHECK(answer->header("set-cookie").empty());
      const std::string csp = answer->header("content-security-policy");
      CHECK(csp.find("default-src 'none'") != std::string::npos);
      CHECK(csp.find("script-src 'self'") != std::string::npos);
      CHECK(csp.find("unsafe") == std::string::npos);
    }
    const auto info = serve_test::fetch(server.port(), get("/api/info"));
    REQUIRE(info);
    CHECK(info->header("set-cookie").empty());
    // Only one archive was given, so "other" is null, which fits the 404 for /api/diff above.
    CHECK(Json::parse(info->body).at("other").is_null());
  }

  // Stops the server first so that its output is complete when shown with a failing exit status.
  const int status = server.stop();
  INFO(server.output());
  CHECK(status == 0);
}
