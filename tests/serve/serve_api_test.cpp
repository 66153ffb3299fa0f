// `ostrel-dat serve` over HTTP: every API endpoint and its errors, checked
// against what the library itself reads from the same archives, and the
// access rules in front of them.
#include <zlib.h>

#include <algorithm>
#include <catch2/catch.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ostrel_dat/ostrel_dat.hpp"
#include "http_client.hpp"
#include "ostrel_dat/header_fields.hpp"
#include "library_answers.hpp"
#include "serve_archives.hpp"
#include "server_process.hpp"
#include "support/fixture.hpp"
#include "tool/tool_runner.hpp"

namespace {

using namespace ostrel_dat;
using namespace serve_test::library_answers;
using serve_test::HttpAnswer;
using serve_test::ServerProcess;
using Json = nlohmann::json;

// Members initialise in declaration order, so both temporary files are written before the
// databases open them. db is the old archive and new_db the new one.
struct Archives {
  fixture::TempFile old_file{serve_test::old_archive(), "old.dat"};
  fixture::TempFile new_file{serve_test::new_archive(), "new.dat"};
  DatDatabase db = DatDatabase::open(old_file.path()).value();
  DatDatabase new_db = DatDatabase::open(new_file.path()).value();
};

// Ends in CRLF so that further header lines can be appended directly.
std::string bearer(const ServerProcess& server) {
  return "Authorization: Bearer " + server.token() + "\r\n";
}

// GET `target` with the token and `extra` header lines; fails the test when
// no answer comes.
HttpAnswer api_get(const ServerProcess& server, const std::string& target,
                   const std::string& extra = "") {
  auto answer =
      serve_test::fetch(server.port(), serve_test::get_request(target, server.authority(),
                                                               bearer(server) + extra));
  REQUIRE(answer);
  return *answer;
}

// A windowBits of 15 + 16 makes zlib expect a gzip wrapper rather than a raw zlib stream. Output
// is drained 64 KiB at a time while inflate reports Z_OK. The final REQUIRE fails the test on a
// truncated or corrupt stream, including a Z_BUF_ERROR that ends the loop early.
std::string gunzip(const std::string& compressed) {
  z_stream stream{};
  REQUIRE(inflateInit2(&stream, 15 + 16) == Z_OK);
  std::string out;
  char chunk[65536];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  }
  inflateEnd(&stream);
  REQUIRE(status == Z_STREAM_END);
  return out;
}

// One request and its expected status; target carries the query string.
struct ApiCase {
  std::string target;
  int status;
  // Checks the answer; without it, an error answer is checked for {"error"}.
  std::function<void(const HttpAnswer&)> check{};
  std::string headers{};  // more header lines, each ending in \r\n
};

// Every answer, errors included, must carry nosniff. An error case without its own check must be a
// JSON object whose "error" is a string.
void run_cases(const ServerProcess& server, const std::vector<ApiCase>& cases) {
  for (const ApiCase& c : cases) {
    INFO("GET " << c.target << "\n" << c.headers);
    const HttpAnswer res = api_get(server, c.target, c.headers);
    CHECK(res.status == c.status);
    CHECK(res.header("x-content-type-options") == "nosniff");
    if (c.check) {
      c.check(res);
    } else if (c.status >= 400) {
      CHECK(res.header("content-type") == "application/json");
      CHECK(Json::parse(res.body).at("error").is_string());
    }
  }
}

// The body is decompressed only when the answer says it is gzip, so the same helper checks
// compressed and plain answers.
Json json_of(const HttpAnswer& res) {
  REQUIRE(res.header("content-type") == "application/json");
  return Json::parse(res.header("content-encoding") == "gzip" ? gunzip(res.body) : res.body);
}

}  // namespace

TEST_CASE("serve: every API endpoint answers what the library reads", "[serve]") {
  Archives archives;
  const DatDatabase& db = archives.db;
  const DatDatabase& new_db = archives.new_db;
  // The second path becomes the archive reached with archive=other and the "other" block of
  // /api/info.
  ServerProcess server({archives.old_file.path().string(), archives.new_file.path().string()});
  const auto all_ids = sorted_ids(db);
  const auto string_tables =
      ids_where(db, [&](std::uint32_t id) { return type_of(db, id) == DatFileType::StringTable; });
  // The checker keeps db by reference and owns its identifier list, since the case table outlives
  // the temporaries passed in.
  auto expect_files = [&](std::vector<std::uint32_t> ids, std::size_t total) {
    return [&db, ids = std::move(ids), total](const HttpAnswer& res) {
      const Json body = json_of(res);
      CHECK(body.at("total") == total);
      CHECK(body.at("files") == file_rows(db, ids));
    };
  };
  // File bytes must come uncompressed even when the client accepts gzip, and the download name is
  // the identifier in eight hex digits.
  auto expect_bytes = [](std::vector<std::uint8_t> bytes, std::string file_name) {
    return [bytes = std::move(bytes), file_name](const HttpAnswer& res) {
      CHECK(res.header("content-type") == "application/octet-stream");
      CHECK(res.header("content-encoding").empty());
      CHECK(res.header("content-disposition") ==
            "attachment; filename=\"" + file_name + "\"");
      CHECK(res.body == as_text(bytes));
    };
  };
  // Textures by size, largest first; equal sizes by identifier, descending.
  auto textures = ids_where(db, [&](std::uint32_t id) { return id >> 24 == 0x06; });
  // The comparator orders by size descending and then by identifier descending, so the expected
  // order does not depend on the input order.
  std::stable_sort(textures.begin(), textures.end(), [&](std::uint32_t a, std::uint32_t b) {
    return db.files().at(a).size > db.files().at(b).size ||
           (db.files().at(a).size == db.files().at(b).size && a > b);
  });
  // Expanded payload of the 10,000-byte texture, reused by the range and gzip cases.
  const auto expanded = db.get_file(0x06000001).value();
  // The single expected problem is 0x23000002, whose three bytes do not parse as a string table;
  // hits_where skips that table, while the server must name it.
  auto expect_hits = [](Json hits, std::size_t total) {
    return [hits = std::move(hits), total](const HttpAnswer& res) {
      const Json body = json_of(res);
      CHECK(body.at("total") == total);
      CHECK(body.at("partial") == false);
      CHECK(body.at("hits") == hits);
      // The table that is no string table is named, not skipped in silence.
      REQUIRE(body.at("problems").size() == 1);
      CHECK(body.at("problems").at(0).at("file_hex") == "0x23000002");
    };
  };
  // Every place `part` is found, one after another.
  auto contains = [](const std::string& words) {
    return [part = fixture::utf16_from_utf8(words)](const std::u16string& text) {
      Marks marks;
      for (std::size_t at = text.find(part); at != std::u16string::npos;
           at = text.find(part, at + part.size()))
        marks.emplace_back(at, at + part.size());
      return marks;
    };
  };
  // Table 0x23000003 holds "Entry number 1" to "Entry number 450", so this holds 450 hits in key
  // order; the paging cases slice it.
  const Json numbered = hits_where(db, contains("Entry number"));
  // What `ostrel-dat diff --json` prints for the same two archives.
  const Json diff_document =
      Json::parse(tool_test::run_tool({"diff", "--json", archives.old_file.path().string(),
                                       archives.new_file.path().string()})
                      .out);

  // Run in order against one server process.
  const std::vector<ApiCase> cases = {
      {"/api/info", 200,
       [&](const HttpAnswer& res) {
         const Json info = json_of(res);
         CHECK(info.at("archive") == "old.dat");
         CHECK(info.at("kind") == to_string(db.dat_kind()));
         CHECK(info.at("files") == db.files().size());
         CHECK(info.at("file_size") == db.file_size());
         CHECK(info.at("header").at("root_offset") == db.header().root_offset);
         CHECK(info.at("header").at("block_size") == db.header().block_size);
         CHECK(info.at("header").at("magic") == db.header().magic);
         // The type summary must match counts and byte totals made by expanding every compressed
         // file.
         CHECK(info.at("types") == type_rows(db));
         // The page lays the header out by the library's catalogue.
         REQUIRE(info.at("header_fields").size() == kHeaderFields.size());
         for (std::size_t i = 0; i < kHeaderFields.size(); ++i) {
           CHECK(info.at("header_fields")[i].at("name") == kHeaderFields[i].name);
           CHECK(info.at("header").contains(std::string(kHeaderFields[i].name)));
         }
         CHECK(info.at("other").at("archive") == "new.dat");
       }},
      {"/api/files", 200, expect_files({all_ids.begin(), all_ids.begin() + 100}, all_ids.size())},
      {"/api/files?offset=29990&limit=1000", 200,
       expect_files({all_ids.begin() + 29990, all_ids.end()}, all_ids.size())},
      {"/api/files?type=stringtable&limit=1000", 200,
       expect_files(string_tables, string_tables.size())},
      {"/api/files?type=Texture&sort=size&order=desc", 200,
       expect_files(textures, textures.size())},
      {"/api/files?prefix=0x0100752&limit=5&offset=10", 200,
       expect_files({0x0100752A, 0x0100752B, 0x0100752C, 0x0100752D, 0x0100752E}, 16)},
      {"/api/files?prefix=7F", 200, expect_files({}, 0)},
      // A whole identifier is a prefix too, of itself.
      {"/api/files?prefix=0100752A", 200, expect_files({0x0100752A}, 1)},
      {"/api/files?prefix=0x0100752a", 200, expect_files({0x0100752A}, 1)},
      {"/api/entry/06000002", 200,
       [&](const HttpAnswer& res) {
         const Json entry = json_of(res);
         const DatFileEntry& e = db.files().at(0x06000002);
         CHECK(entry.at("id_hex") == "0x06000002");
         CHECK(entry.at("type") == "Texture");
         CHECK(entry.at("bit_flags") == e.bit_flags);
         // 0x06000002 is the one texture built compressed in the old archive.
         CHECK(entry.at("compressed") == true);
         CHECK(entry.at("offset") == e.offset);
         CHECK(entry.at("size") == e.size);
         CHECK(entry.at("expanded_size") == db.get_file(0x06000002).value().size());
         CHECK(entry.at("timestamp") == e.timestamp);
         CHECK(entry.at("version") == e.version);
       }},
      // The fixture writer lays a chain's blocks one after another.
      {"/api/entry/06000001", 200,
       [&](const HttpAnswer& res) {
         const Json entry = json_of(res);
         const std::uint32_t first = db.files().at(0x06000001).offset;
         std::vector<std::uint32_t> blocks;
         // With 256-byte blocks carrying 252 payload bytes each, 10,000 bytes need ceil(10000 /
         // 252) = 40 blocks, which lie 256 bytes apart from the first.
         for (std::uint32_t k = 0; k < 40; ++k)  // 10,000 bytes, 252 to a block
           blocks.push_back(first + 256 * k);
         CHECK(entry.at("blocks") == blocks);
         CHECK(entry.at("blocks_problem").is_null());
       }},
      {"/api/entry/06000004", 200,
       [&](const HttpAnswer& res) {
         const Json entry = json_of(res);
         // The first block's link was overwritten with 0xFFFFFF00 after the archive was built, so
         // the walk lists that address and stops with a problem naming it.
         const std::vector<std::uint32_t> blocks{db.files().at(0x06000004).offset, 0xFFFFFF00};
         CHECK(entry.at("blocks") == blocks);
         CHECK(entry.at("blocks_problem").get<std::string>().find("0xFFFFFF00") !=
               std::string::npos);
       }},
      {"/api/file/06000002", 200, expect_bytes(db.get_file(0x06000002).value(), "06000002.bin")},
      {"/api/file/0x06000002?raw=1", 200,
       expect_bytes(db.get_stored_file(0x06000002).value(), "06000002.stored.bin")},
      {"/api/file/06000003", 200, expect_bytes({}, "06000003.bin")},
      {"/api/file/06000001",
       206,
       [&](const HttpAnswer& res) {
         // The range 4096-8191 is inclusive, so 4096 bytes come back, and the header states the
         // full size of 10,000.
         CHECK(res.header("content-range") == "bytes 4096-8191/10000");
         CHECK(res.body == as_text({expanded.begin() + 4096, expanded.begin() + 8192}));
       },
       "Range: bytes=4096-8191\r\n"},
      {"/api/strings/23000001", 200,
       [&](const HttpAnswer& res) {
         const Json table = json_of(res);
         CHECK(table.at("id_hex") == "0x23000001");
         CHECK(table.at("language") == 1);
         CHECK(table.at("entries") == string_entries(db, 0x23000001));
         CHECK(table.at("entries").at(0).at("strings").at(0) == serve_test::kImageText);
       }},
      {"/api/strings/0x23000003", 200,
       [&](const HttpAnswer& res) {
         CHECK(json_of(res).at("entries") == string_entries(db, 0x23000003));
       }},
      {"/api/search?q=apple", 200, expect_hits(hits_where(db, contains("apple")), 2)},
      {"/api/search?q=LEFT&i=1", 200,
       expect_hits(hits_where(db, contains("Left")), 2)},
      {"/api/search?q=LEFT", 200, expect_hits(Json::array(), 0)},
      // Case folding beyond ASCII.
      {"/api/search?q=%C3%9CN%C3%8FC%C3%96D%C3%89&i=1", 200,
       expect_hits(hits_where(db, contains("\u00DCn\u00EFc\u00F6d\u00E9")), 1)},
      // Plain text is taken literally; a pattern only with regex=1.
      {"/api/search?q=%3Cimg%20src%3Dx", 200,
       expect_hits(hits_where(db, contains("<img src=x")), 1)},
      {"/api/search?q=number%20[0-9]%2B0%24", 200, expect_hits(Json::array(), 0)},
      {"/api/search?q=number%20[0-9]%2B0%24&regex=1", 200,
       expect_hits(hits_where(db,
                              [](const std::u16string& t) {
                                // "number" starts after the 6 units of "Entry ", and numbers
                                // ending in 0 from 10 to 450 give 45 hits.
                                const bool found = t.starts_with(u"Entry number") && t.ends_with(u"0");
                                return found ? Marks{{6, t.size()}} : Marks{};
                              }),
                   45)},
      // A long text shows its start, with the matches in it; the match that
      // straddles the cut is marked as far as the cut.
      {"/api/search?q=vu", 200,
       [&](const HttpAnswer& res) {
         const Json body = json_of(res);
         CHECK(body.at("hits") == hits_where(db, contains("vu")));
         const Json& hit = body.at("hits").at(0);
         CHECK(hit.at("truncated") == true);
         CHECK(hit.at("marks").size() == 72);
         CHECK(hit.at("marks").back() == Json({1999, 2000}));
       }},
      {"/api/search?q=Entry%20number&offset=440&limit=20", 200,
       expect_hits({numbered.begin() + 440, numbered.end()}, 450)},
      {"/api/search?q=Entry%20number&offset=1000", 200, expect_hits(Json::array(), 450)},
      // The comparison, paged: the summary whole, files and keys a page at a
      // time, each as `diff --json` writes it.
      {"/api/diff", 200,
       [&](const HttpAnswer& res) {
         // Metadata, the summary and problems must equal the CLI output whole; the default page
         // here holds all files and strings.
         const Json body = json_of(res);
         for (const char* field : {"old", "new", "equal", "summary", "problems"})
           CHECK(body.at(field) == diff_document.at(field));
         CHECK(body.at("files") == diff_document.at("files"));
         CHECK(body.at("files_total") == diff_document.at("files").size());
         CHECK(body.at("strings") == diff_document.at("strings"));
         // The four string changes are: the plural of key 0x102, "Left Alt" removed, "Left Ctrl"
         // changed, and "Right Alt" added.
         CHECK(body.at("strings_total") == 4);
       }},
      {"/api/diff?files_offset=1&files_limit=2&strings_offset=3", 200,
       [&](const HttpAnswer& res) {
         const Json body = json_of(res);
         const Json& files = diff_document.at("files");
         // files_offset 1 with limit 2 gives entries 1 and 2; strings_offset 3 leaves only the
         // fourth change. The summary is not paged.
         CHECK(body.at("files") == Json({files.at(1), files.at(2)}));
         CHECK(body.at("strings") == Json({diff_document.at("strings").at(3)}));
         CHECK(body.at("summary") == diff_document.at("summary"));
       }},
      // The second archive, through the same routes.
      {"/api/files?archive=other&type=Texture&limit=1000", 200,
       [&](const HttpAnswer& res) {
         const Json body = json_of(res);
         // 0x06000003 is gone in the new archive, so 0x06000005 comes fourth after 0x06000001,
         // 0x06000002 and 0x06000004.
         CHECK(body.at("files").at(3).at("id_hex") == "0x06000005");
       }},
      {"/api/file/06000005?archive=other", 200,
       expect_bytes(new_db.get_file(0x06000005).value(), "06000005.bin")},
      {"/api/strings/2300000A?archive=other", 200,
       [&](const HttpAnswer& res) {
         CHECK(json_of(res).at("entries") == string_entries(new_db, 0x2300000A));
       }},
      {"/api/search?q=red%20apples&archive=other", 200,
       [&](const HttpAnswer& res) { CHECK(json_of(res).at("total") == 1); }},
      {"/api/file/06000005", 404},
      {"/api/files?archive=third", 400},
      // JSON large enough to gain is compressed for a client that takes gzip,
      // file bytes never.
      {"/api/files?limit=1000", 200,
       [&](const HttpAnswer& res) {
         CHECK(res.header("content-encoding") == "gzip");
         CHECK(res.header("vary") == "Accept-Encoding");
         CHECK(json_of(res).at("files") ==
               file_rows(db, {all_ids.begin(), all_ids.begin() + 1000}));
       },
       "Accept-Encoding: br, gzip;q=0.5\r\n"},
      {"/api/files?limit=1000", 200,
       [&](const HttpAnswer& res) { CHECK(res.header("content-encoding").empty()); },
       "Accept-Encoding: br, gzip;q=0\r\n"},
      {"/api/file/06000001", 200, expect_bytes(expanded, "06000001.bin"),
       "Accept-Encoding: gzip\r\n"},
      // Errors: unknown identifiers, bad parameters, files that cannot be
      // read as asked.
      {"/api/search", 400},
      {"/api/search?q=(&regex=1", 400},
      {"/api/search?q=a&regex=2", 400},
      {"/api/search?q=a&i=yes", 400},
      {"/api/search?q=a&limit=1001", 400},
      {"/api/search?q=" + std::string(1025, 'a'), 400},
      {"/api/file/06000009", 404},
      {"/api/strings/23000009", 404},
      {"/api/entry/0x00000000", 404},
      {"/api/file/xyz", 400},
      {"/api/file/123456789", 400},
      {"/api/file/-1", 400},
      {"/api/files?limit=1001", 400},
      {"/api/files?offset=-1", 400},
      {"/api/files?limit=ten", 400},
      {"/api/files?type=Nonsense", 400},
      {"/api/files?prefix=0x123456789", 400},
      {"/api/files?prefix=g", 400},
      {"/api/files?sort=name", 400},
      {"/api/files?order=up", 400},
      {"/api/file/06000001?raw=yes", 400},
      {"/api/strings/01000000", 422},  // a Model
      {"/api/strings/23000002", 422},  // three bytes of nothing
      {"/api/file/06000004", 422},     // its chain leaves the file
      // A range past the end is refused the way HTTP says, with the size.
      {"/api/file/06000001",
       416,
       [](const HttpAnswer& res) {
         // The answer has no body bytes of the file, only the unsatisfied-range form with the full
         // size.
         CHECK(res.header("content-range") == "bytes */10000");
         CHECK(Json::parse(res.body).at("error").is_string());
       },
       "Range: bytes=20000-\r\n"},
      {"/api/nothing", 404},
  };
  run_cases(server, cases);

  // The stop status is checked after every case has run; the server's output is shown if it fails.
  const int status = server.stop();
  INFO(server.output());
  CHECK(status == 0);
}

TEST_CASE("serve: a search past its deadline answers what it found, marked partial", "[serve]") {
  Archives archives;
  // A deadline already passed when the search starts.
  ServerProcess server({archives.old_file.path().string(), "--search-timeout", "0"});
  // The same query twice: the second answer must agree that it is partial, with a total below 450
  // and as many hits as the total.
  for (int round = 0; round < 2; ++round) {
    INFO("round " << round);  // the second is answered from the kept result
    const Json body = json_of(api_get(server, "/api/search?q=Entry%20number&limit=1000"));
    CHECK(body.at("partial") == true);
    CHECK(body.at("total") < 450);
    CHECK(body.at("hits").size() == body.at("total"));
  }
  // A partial search must leave the server answering other requests.
  CHECK(api_get(server, "/api/info").status == 200);
  CHECK(server.stop() == 0);
}

TEST_CASE("serve: refuses to listen beyond this machine unless told, and to serve a non-archive",
          "[serve]") {
  Archives archives;
  const std::string old_path = archives.old_file.path().string();
  // 100 zero bytes, which must be refused as not an archive.
  fixture::TempFile cut(std::vector<std::uint8_t>(100), "cut.dat");
  struct Row {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Row> rows = {
      {{"serve", old_path, "--host", "192.168.1.10"}, "add --allow-remote"},
      {{"serve", old_path, "--host", "10.0.0.1", "--port", "8080"}, "add --allow-remote"},
      {{"serve", old_path, "--host", "0.0.0.0", "--allow-remote"}, "means every address"},
      {{"serve", old_path, "--host", "::", "--allow-remote"}, "means every address"},
      // Every IPv4 address, written as IPv6.
      {{"serve", old_path, "--host", "::ffff:0.0.0.0", "--allow-remote"}, "means every address"},
      {{"serve", old_path, "--host", "::ffff:10.0.0.1"}, "add --allow-remote"},
      {{"serve", old_path, "--host", "localhost"}, "needs an IP address"},
      // Allowed, with a warning; this machine does not have the address.
      {{"serve", old_path, "--host", "192.0.2.1", "--allow-remote"}, "warning: listening on"},
      {{"serve", cut.path().string()}, "not a .dat archive"},
      {{"serve", old_path, (cut.dir() / "missing.dat").string()}, "missing.dat"},
  };
  // Every row must fail before serving: exit status 2, nothing on stdout, and the message on
  // stderr.
  for (const Row& row : rows) {
    auto run = tool_test::run_tool(row.args);
    INFO(row.args.back() << ": " << run.err);
    CHECK(run.status == 2);
    CHECK(run.out.empty());
    CHECK(run.err.find(row.message) != std::string::npos);
  }
}

TEST_CASE("serve --host ::1 listens on the IPv6 loopback, unasked and without a warning",
          "[serve]") {
  Archives archives;
  ServerProcess server({archives.old_file.path().string(), "--host", "::1"});
  // Loopback needs no --allow-remote, and the connection is made over IPv6.
  CHECK(server.address() == "::1");
  serve_test::HttpConnection connection(server.port(), std::chrono::seconds(60), "::1");
  connection.send(serve_test::get_request("/api/info", server.authority(), bearer(server)));
  const auto answer = connection.read();
  REQUIRE(answer);
  CHECK(answer->status == 200);
  CHECK(server.stop() == 0);
  INFO(server.output());
  CHECK(server.output().find("warning") == std::string::npos);
}

TEST_CASE("serve --open gives the browser a file only the user can read, not the token",
          "[serve]") {
  Archives archives;
  // A stand-in for xdg-open that records what it was given.
  fixture::TempFile opener(std::vector<std::uint8_t>{}, "xdg-open");
  const auto record = opener.dir() / "opened";
  // The script writes the file's mode, its arguments and its contents to a temporary name and then
  // renames it, so the polling loop never reads a half-written record.
  const std::string script = "#!/bin/sh\n{ stat -c %a \"$1\"; echo \"$@\"; cat \"$1\"; } > '" +
                             record.string() + ".tmp' && mv '" + record.string() + ".tmp' '" +
                             record.string() + "'\n";
  fixture::write_file(opener.path(), std::vector<std::uint8_t>(script.begin(), script.end()));
  std::filesystem::permissions(opener.path(), std::filesystem::perms::owner_all);
  // The script's directory goes first in PATH so that it is found before any other xdg-open; the
  // child server inherits this.
  const std::string path = opener.dir().string() + ":" + std::getenv("PATH");
  ::setenv("PATH", path.c_str(), 1);

  ServerProcess server({archives.old_file.path().string(), "--open"});
  // Polls for up to 600 × 100 ms, 60 seconds.
  for (int i = 0; i < 600 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(record);
  std::string mode, args, page((std::istreambuf_iterator<char>(in)), {});
  std::istringstream lines(page);
  std::getline(lines, mode);
  std::getline(lines, args);
  // Mode 600 means only the owner can read or write the page handed to the browser.
  CHECK(mode == "600");
  // The token may appear only inside the file, as the URL fragment, never on the command line.
  CHECK(args.find(server.token()) == std::string::npos);
  CHECK(page.find("http://" + server.authority() + "/#token=" + server.token()) !=
        std::string::npos);
  CHECK(server.stop() == 0);
  // The file goes away with the server.
  CHECK_FALSE(std::filesystem::exists(args));
}
