// Hostile archives through the commands that read every file: many entries
// that point at one compressed chain expanding to megabytes. Each command
// must read and expand that chain once, not once per entry, and say what a
// reader of the archive should hear. The CPU time of each run is printed
// (tests do not judge time); without the sharing it grows with the number of
// entries.
#include <catch2/catch.hpp>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/fixture.hpp"
#include "tool_runner.hpp"

namespace ostrel_dat::tool_test {
namespace {

constexpr std::uint32_t kEntries = 60;

// kEntries entries from `first_id` on, every one pointing at one chain that
// holds `content` compressed.
std::vector<std::uint8_t> shared_chain_archive(std::uint32_t first_id,
                                               std::span<const std::uint8_t> content) {
  fixture::ArchiveImage image;
  const auto compressed = fixture::compress_lzss(content);
  const std::uint32_t chain = image.append_chain(compressed);
  fixture::NodeSpec leaf;
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    leaf.entries.push_back({.bit_flags = 1,
                            .id = first_id + i,
                            .offset = chain,
                            .size = static_cast<std::uint32_t>(compressed.size())});
  }
  image.header().root_offset = image.append_node(leaf);
  return image.bytes();
}

// A table of 1000 keys, each with one text of 4000 letters: 8 MB of UTF-16.
// The last letter of the last text is `last`.
std::vector<std::uint8_t> large_table(char16_t last) {
  fixture::StringTableSpec table{0x23000001, 1, 0, {}};
  for (std::uint32_t k = 0; k < 1000; ++k)
    table.entries.push_back({k, 0, {std::u16string(4000, u'a')}, {}, 0});
  table.entries.back().strings[0].back() = last;
  return fixture::encode_string_table(table);
}

struct Command {
  std::string args;  // "@" is the archive, "@other" a second one
  int status;
  std::string tail;  // how the output ends
};

struct Row {
  const char* name;
  std::function<std::vector<std::uint8_t>()> archive;
  std::function<std::vector<std::uint8_t>()> other;  // for diff
  std::vector<Command> commands;
};

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t space = text.find(' '); space != std::string::npos;
       space = text.find(' ', start)) {
    out.push_back(text.substr(start, space - start));
    start = space + 1;
  }
  out.push_back(text.substr(start));
  return out;
}

}  // namespace

TEST_CASE("ostrel-dat tool: entries sharing one large chain cost one expansion per command") {
  const std::string sixty = std::to_string(kEntries);
  const Row row = GENERATE_COPY(values<Row>({
      {"60 string tables on one chain that expands to 8 MB",
       [] { return shared_chain_archive(0x23000001, large_table(u'a')); },
       [] { return shared_chain_archive(0x23000001, large_table(u'b')); },
       {
           // The table names itself 0x23000001, which the other 59 are not.
           {"check @", 1,
            "Checked 60 files: 60 compressed, 60 string tables (language 1: 60); 59 problems in "
            "59 files\n"},
           {"grep -c aaaa @", 0, std::to_string(1000 * kEntries) + "\n"},
           {"ls --hash @", 0, "\n"},
           {"diff @ @other", 1,
            sixty + " files differ: 0 added, 0 removed, " + sixty + " changed, 0 metadata only; " +
                sixty + " string keys differ: 0 added, 0 removed, " + sixty + " changed\n"},
       }},
      {"60 textures on one chain that expands to 1 MiB, matched at every byte",
       [] { return shared_chain_archive(0x06000001, std::vector<std::uint8_t>(1 << 20, 'x')); },
       [] { return shared_chain_archive(0x06000001, std::vector<std::uint8_t>(1 << 20, 'y')); },
       {
           {"check @", 0, "Checked 60 files: 60 compressed, 0 string tables; no problems\n"},
           {"grep --type Texture -c  @", 0, std::to_string(((1 << 20) + 1) * kEntries) + "\n"},
           {"ls --hash @", 0, "\n"},
           {"diff --stat @ @other", 1,
            sixty + " files differ: 0 added, 0 removed, " + sixty + " changed, 0 metadata only\n"},
       }},
  }));
  INFO(row.name);
  const fixture::TempFile archive(row.archive(), "shared.dat");
  const fixture::TempFile other(row.other(), "other.dat");
  for (const Command& command : row.commands) {
    const auto args = substitute(
        split(command.args), {{"@", archive.path().string()}, {"@other", other.path().string()}});
    const ToolRun run = run_tool(args);
    std::printf("%s | ostrel-dat %s: %.2f s of CPU time\n", row.name, command.args.c_str(),
                run.cpu_seconds);
    INFO(command.args << ": " << run.err);
    CHECK(run.status == command.status);
    CHECK_THAT(run.out, Catch::EndsWith(command.tail));
  }
}

}  // namespace ostrel_dat::tool_test
