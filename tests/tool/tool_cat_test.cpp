// cat: a file's bytes on standard output, and never binary on a terminal
// unless asked.
#include <catch2/catch.hpp>
#include <string>

#include "support/fixture.hpp"
#include "tool_archives.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {
namespace {

// Long enough to span several blocks both stored and expanded.
std::vector<std::uint8_t> pattern(std::size_t n) {
  // The vector starts zeroed and the loop overwrites every byte, so n of zero gives an empty
  // vector.
  std::vector<std::uint8_t> out(n);
  // Since 7 and 251 share no factor, the bytes run through every value 0..250 before repeating
  // every 251 bytes; i = 36 gives 252 % 251 = 1.
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>((i * 7) % 251);
  return out;
}

// Copies each byte as a char, zeros included, so the string keeps the full length.
std::string as_string(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace

TEST_CASE("ostrel-dat tool: cat writes expanded or stored bytes") {
  const auto data = pattern(5000);
  fixture::ArchiveSpec spec;
  spec.block_size = 256;
  // The first file is stored compressed and the second plain; both hold the same 5000 bytes, so
  // only --raw tells them apart.
  spec.files = {{0x06000001, data, true, 0, 0, 0}, {0x06000002, data, false, 0, 0, 0}};
  const auto built = fixture::build_archive(spec);
  const fixture::TempFile archive(built.bytes);
  const std::string path = archive.path().string();
  const std::string stored = as_string(fixture::compress_lzss(data));

  // 0x06000001 is also spelled as decimal after '#' (100663297) and as bare hex; --raw on the
  // plain file gives its content unchanged.
  auto [id, raw, expected] = GENERATE_COPY(table<std::string, bool, std::string>({
      {"0x06000001", false, as_string(data)},
      {"#100663297", false, as_string(data)},
      {"06000001", false, as_string(data)},
      {"0x06000001", true, stored},
      {"0x06000002", false, as_string(data)},
      {"0x06000002", true, as_string(data)},
  }));
  CAPTURE(id, raw);
  std::vector<std::string> args{"cat", path, id};
  if (raw) args.push_back("--raw");
  const ToolRun run = run_tool(args);
  CHECK(run.status == 0);
  CHECK(run.err.empty());
  CHECK(run.out == expected);
}

TEST_CASE("ostrel-dat tool: cat refuses a terminal unless forced") {
  const fixture::TempFile archive(fixture::build_archive(healthy_spec()).bytes);
  const std::string path = archive.path().string();

  const ToolRun refused = run_tool({"cat", path, "0x0600001F"}, {.stdout_is_terminal = true});
  // Status 2 and an empty standard output: nothing is written before the refusal.
  CHECK(refused.status == 2);
  CHECK(refused.out.empty());
  CHECK_THAT(refused.err, Catch::Contains("refusing to write binary data to a terminal"));

  const ToolRun forced =
      run_tool({"cat", path, "0x06000020", "--force"}, {.stdout_is_terminal = true});
  CHECK(forced.status == 0);
  CHECK(forced.out == "compressed texel");
}

}  // namespace ostrel_dat::tool_test
