// The parity check must be seen to fail for the right reason: these tests
// write small archives, run `string_table_parity all_retail_string_tables_parse`
// on them as a child process and check its exit status and what it printed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <catch2/catch.hpp>
#include <cerrno>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixture.hpp"
#include "support/sample_archive.hpp"

using namespace ostrel_dat::fixture;

namespace {

// What one run of the program left behind: run_program fills both fields from the child's shared
// pipe and its wait status.
struct Outcome {
  int exit_code = -1;  // -1 when the program did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

// Copies this process's environment but drops every entry that begins with OSTREL_LOCAL_DAT=, so a
// value set in the test's own environment never reaches a scenario. When dat_path is given, the
// variable is added back once with that value. An empty string still yields the bare
// "OSTREL_LOCAL_DAT=" entry, which is what separates the Empty scenario from Unset.
std::vector<std::string> child_environment(const std::optional<std::string>& dat_path) {
  static const std::string kVariable = "OSTREL_LOCAL_DAT=";
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with(kVariable)) continue;
    env.emplace_back(*entry);
  }
  if (dat_path) env.push_back(kVariable + *dat_path);
  return env;
}

// Builds the null-terminated char* array that posix_spawn takes for argv and envp. The pointers
// point into `texts`, so that vector must stay alive and unchanged until the spawn has returned.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts)
    out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Runs the parity program with `args`, OSTREL_LOCAL_DAT set to `dat_path` or
// removed, and collects everything it writes.
Outcome run_program(std::vector<std::string> args, const std::optional<std::string>& dat_path) {
  // posix_spawn does not derive argv[0] from its path argument, so the program path is put first
  // as the child's own name.
  args.insert(args.begin(), PARITY_PROGRAM);
  auto env = child_environment(dat_path);
  auto argv = pointers(args);
  auto envp = pointers(env);

  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child as they are. The dup2 actions below still hand
  // it the write end as stdout and stderr, because a descriptor made by dup2 does not carry
  // close-on-exec.
  REQUIRE(pipe2(fds, O_CLOEXEC) == 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, PARITY_PROGRAM, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end at once; otherwise the pipe keeps a writer after the child
  // exits and the read loop below never sees end of file.
  close(fds[1]);
  // Closed before REQUIRE, because REQUIRE throws on failure and would otherwise leave the read
  // end open.
  if (spawned != 0) close(fds[0]);
  REQUIRE(spawned == 0);

  Outcome outcome;
  char buffer[4096];
  // Reads until end of file, that is, until every holder of the write end has closed it. A read
  // interrupted by a signal is retried rather than taken as the end.
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Retries waitpid when a signal interrupts it, so the child is always reaped and status holds
  // its real final state.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal leaves exit_code at -1, which matches neither 0 nor 1 in the checks
  // below.
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

// One entry with the given key and its texts converted to UTF-16; data_id, variables and flag are
// all zero.
StringTableEntrySpec entry(std::uint32_t key, const std::vector<std::string>& texts) {
  StringTableEntrySpec spec{.key = key, .data_id = 0, .strings = {}, .variables = {}, .flag = 0};
  for (const auto& text : texts)
    spec.strings.push_back(utf16_from_utf8(text));
  return spec;
}

// The stored id is a separate argument from the id the file is placed under, which lets scenarios
// make the two disagree. Language 1 is the value the report calls English.
std::vector<std::uint8_t> table_bytes(std::uint32_t id, std::vector<StringTableEntrySpec> entries,
                                      std::uint32_t language = 1) {
  return encode_string_table(
      {.id = id, .language = language, .bucket_size_index = 0, .entries = std::move(entries)});
}

FileSpec file(std::uint32_t id, std::vector<std::uint8_t> data, bool compress = false) {
  FileSpec spec;
  spec.id = id;
  spec.data = std::move(data);
  spec.compress = compress;
  return spec;
}

// The two keys and texts that the program expects in table 0x2300000A; any scenario that alters
// them must fail.
std::vector<StringTableEntrySpec> known_entries() {
  return {entry(0x014152D5, {"Left Alt"}), entry(0x04CD833C, {"Left Ctrl"})};
}

FileSpec known_table(bool compress = false) {
  return file(0x2300000A, table_bytes(0x2300000A, known_entries()), compress);
}

// 30 bytes: the 10-byte header and one entry of 20 bytes with the text "x".
std::vector<std::uint8_t> small_table(std::uint32_t stored_id, std::uint32_t language = 1) {
  return table_bytes(stored_id, {entry(1, {"x"})}, language);
}

// Two distinct keys; key 2 is stored twice and the later entry, with one
// text, is the one that counts: 2 entries, 3 string variants.
FileSpec varied_table(std::uint32_t id, bool compress = false) {
  return file(id,
              table_bytes(id, {entry(1, {"Öffnen", "𝄞 score"}), entry(2, {"c", "d", "e"}),
                               entry(2, {"f"})}),
              compress);
}

// A font and a texture beside the tables, which the check must pass over.
std::vector<FileSpec> with_other_files(std::vector<FileSpec> files) {
  // 3000 and 5000 bytes of filler, so at a 1024-byte block size the first must span more than one
  // block. The second is also written compressed.
  files.push_back(file(0x40000001, std::vector<std::uint8_t>(3000, 0x5A)));
  files.push_back(file(0x06000001, std::vector<std::uint8_t>(5000, 0xA5), true));
  return files;
}

// Every scenario uses block size 1024 and dataset 3 except the cell archive, which passes 256 and
// 2 and must then be reported as having no tables.
BuiltArchive archive(std::vector<FileSpec> files, std::uint32_t block_size = 1024,
                     std::uint32_t dataset = 3) {
  ArchiveSpec spec;
  spec.block_size = block_size;
  spec.dataset = dataset;
  spec.files = std::move(files);
  return build_archive(spec);
}

// A table too large for one block, whose first block links past the end of
// the archive, so fetching it fails.
BuiltArchive unreadable_table_archive() {
  // Forty entries of a 39-character text are about 40 × 39 × 2 = 3120 bytes of UTF-16, more than
  // one 1024-byte block, so the table is written as a chain of blocks.
  std::vector<StringTableEntrySpec> entries;
  for (std::uint32_t key = 1; key <= 40; ++key)
    entries.push_back(entry(key, {"a text of some length to fill the block"}));
  auto built = archive({file(0x23000001, table_bytes(0x23000001, entries)), known_table()});
  // Overwrites the first u32 at the file's offset with 0x7FFFFC00, a multiple of 1024 far beyond
  // the archive's size. Fetching the chain fails there, so the report shows a read error, not a
  // parse error.
  put_u32(built.bytes, built.entries.at(0x23000001).offset, 0x7FFFFC00);
  return built;
}

// Cuts the bytes to `size`. Keeping 20 of small_table's 30 bytes leaves the header and only part
// of the entry, which gives "unexpected end of data".
std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// One zero byte after a complete table makes 31 bytes, of which the parser consumes 30, as
// "stopped at 30 of 31" expects.
std::vector<std::uint8_t> with_trailing_byte(std::vector<std::uint8_t> bytes) {
  bytes.push_back(0);
  return bytes;
}

// How the child's OSTREL_LOCAL_DAT is set: removed, empty, naming a file that does not exist, or
// naming the scenario's archive written to a temp file.
enum class Env { Unset, Empty, MissingFile, Archive };

// One row of the table-driven test. `archive` is written out for every row but only named to the
// child when env is Archive. `passes` selects the expected exit status, 0 or 1.
struct Scenario {
  std::string name;
  Env env = Env::Archive;
  std::vector<std::uint8_t> archive;
  bool passes = false;
  // Texts the output must contain, and texts it must not. The runner wraps
  // its report at 80 columns, so each is a piece that stays on one line.
  std::vector<std::string> expected;
  std::vector<std::string> absent;
};

// A passing scenario expects only its summary line; a failing one lists report fragments, and
// optionally fragments that must not appear.
Scenario passing(std::string name, BuiltArchive built, std::string summary) {
  return {std::move(name), Env::Archive, std::move(built.bytes), true, {std::move(summary)}, {}};
}

Scenario failing(std::string name, BuiltArchive built, std::vector<std::string> expected,
                 std::vector<std::string> absent = {}) {
  return {std::move(name), Env::Archive,        std::move(built.bytes),
          false,           std::move(expected), std::move(absent)};
}

std::vector<Scenario> scenarios() {
  // The Empty and MissingFile scenarios both expect this same opening failure.
  constexpr auto kOpenFailed = "open local_English.dat: PathError";
  constexpr auto kNoTables = "expected at least one StringTable record in local_English.dat";
  // Built once and placed in several scenarios.
  const auto varied = varied_table(0x23000001);
  // Summary arithmetic: known_table has 2 entries with one text each, and varied_table has 2
  // entries (key 1 with 2 texts, key 2 with 1). Together they give 4 entries and 2 + 3 = 5
  // variants. In "several bad tables" the files are given as 0x23000005, 0x23000003, 0x23000002,
  // yet only 0x23000002 may be named. The run must therefore stop at its first failing table,
  // taken in id order rather than the order listed here.
  return {
      passing("good archive", archive(with_other_files({known_table(), varied})),
              "Parsed 2 StringTable records, 4 total entries (5 string variants)"),
      passing("compressed tables",
              archive(with_other_files({known_table(true), varied_table(0x23000001, true)})),
              "Parsed 2 StringTable records, 4 total entries (5 string variants)"),
      passing("only the known table", archive({known_table()}),
              "Parsed 1 StringTable records, 2 total entries (2 string variants)"),
      {"variable unset",
       Env::Unset,
       {},
       true,
       {"Skipping StringTable parity: OSTREL_LOCAL_DAT not set"},
       {}},
      {"empty value", Env::Empty, {}, false, {kOpenFailed}, {}},
      {"missing file", Env::MissingFile, {}, false, {kOpenFailed}, {}},
      failing("no string tables", archive(with_other_files({})), {kNoTables}),
      failing("cell archive", archive({known_table()}, 256, 2), {kNoTables}),
      failing("unreadable table", unreadable_table_archive(),
              {"read StringTable 0x23000001: IO error"}),
      failing("truncated table",
              archive({file(0x23000001, truncated(small_table(0x23000001), 20)), known_table()}),
              {"parse StringTable 0x23000001 (20 bytes): ", "unexpected end of data"}),
      failing("self-id mismatch",
              archive({file(0x23000001, small_table(0x23000002)), known_table()}),
              {"StringTable 0x23000001 self-id mismatch", "0x23000002 == 0x23000001"}),
      failing("wrong language",
              archive({file(0x23000001, small_table(0x23000001, 2)), known_table()}),
              {"StringTable 0x23000001 language should be 1 (English)", "2 == 1"}),
      failing(
          "one trailing byte",
          archive({file(0x23000001, with_trailing_byte(small_table(0x23000001))), known_table()}),
          {"StringTable 0x23000001 parser stopped at 30 of 31", "30 == 31"}),
      failing("known table missing", archive({varied}),
              {"did not encounter known StringTable 0x2300000A"}),
      failing("known table with a third entry",
              archive({file(0x2300000A, table_bytes(0x2300000A,
                                                    [] {
                                                      // A third entry added to an otherwise correct known
                                                      // table, so only the entry count check, 3 against 2,
                                                      // fails.
                                                      auto entries = known_entries();
                                                      entries.push_back(entry(7, {"Left Shift"}));
                                                      return entries;
                                                    }()))}),
              {"3 == 2"}),
      failing("known table without its second key",
              archive({file(0x2300000A, table_bytes(0x2300000A, {entry(0x014152D5, {"Left Alt"}),
                                                                 entry(5, {"Left Ctrl"})}))}),
              {"0x2300000A should have key 0x04CD833C"}),
      failing(
          "known table with wrong texts",
          archive({file(0x2300000A, table_bytes(0x2300000A, {entry(0x014152D5, {"Left Alt", "Alt"}),
                                                             entry(0x04CD833C, {"Left Ctrl"})}))}),
          {R"({ "Left Alt", "Alt" } == { "Left Alt" })"}),
      failing("several bad tables",
              archive({file(0x23000005, with_trailing_byte(small_table(0x23000005))),
                       file(0x23000003, small_table(0x23000004)),
                       file(0x23000002, small_table(0x23000002, 3)), varied, known_table()}),
              {"StringTable 0x23000002 language should be 1 (English)"},
              {"StringTable 0x23000003", "StringTable 0x23000005"}),
  };
}

// For Archive, the temp file itself. For MissingFile, a name in the same directory that is never
// created.
std::optional<std::string> dat_path_for(const Scenario& scenario, const TempFile& temp) {
  switch (scenario.env) {
    case Env::Unset:
      return std::nullopt;
    case Env::Empty:
      return std::string();
    case Env::MissingFile:
      return (temp.dir() / "missing.dat").string();
    case Env::Archive:
      return temp.path().string();
  }
  // Reached only if env holds a value outside the four enumerators.
  return std::nullopt;
}

// Splits on newlines and drops empty lines, so a trailing newline or a blank line adds no name.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

TEST_CASE("parity program: outcome and report for each kind of archive") {
  // GENERATE runs the body once per scenario, and the INFO lines attach the scenario name and the
  // child's output to any failing check.
  const auto scenario = GENERATE(from_range(scenarios()));
  INFO("scenario: " << scenario.name);
  // Written even when the scenario has no archive bytes, because dat_path_for takes both the file
  // path and its directory from it.
  const TempFile temp(scenario.archive, "local_English.dat");

  const Outcome outcome =
      run_program({"all_retail_string_tables_parse"}, dat_path_for(scenario, temp));
  INFO("output:\n" << outcome.output);

  // The program exits 0 when it passes or skips and 1 on a failed check; a crash leaves -1 and
  // fails both.
  CHECK(outcome.exit_code == (scenario.passes ? 0 : 1));
  for (const auto& text : scenario.expected)
    CHECK_THAT(outcome.output, Catch::Contains(text));
  for (const auto& text : scenario.absent)
    CHECK_THAT(outcome.output, !Catch::Contains(text));
  // The summary line appears only when every check passed, and the skip line
  // only when there is nothing to check.
  if (!scenario.passes || scenario.env == Env::Unset) {
    CHECK_THAT(outcome.output, !Catch::Contains("Parsed "));
  }
  if (scenario.env != Env::Unset) {
    CHECK_THAT(outcome.output, !Catch::Contains("Skipping"));
  }
}

TEST_CASE("parity program: registers exactly its four cases, which pass without an archive") {
  // OSTREL_LOCAL_DAT is removed for both runs here.
  const Outcome listed = run_program({"--list-test-names-only"}, std::nullopt);
  auto names = lines_of(listed.output);
  // Sorted so that the comparison does not depend on the order in which the cases are registered.
  std::sort(names.begin(), names.end());
  CHECK(names ==
        std::vector<std::string>{
            "all_retail_string_tables_parse",
            "common::motion_command_names::tests::classify_known_commands",
            "common::motion_command_names::tests::lookup_known_commands",
            "common::motion_command_names::tests::table_is_strictly_sorted_for_binary_search",
        });

  // With no test name every case runs. Without the variable the parity case takes its skip path
  // and still counts as passed.
  const Outcome all = run_program({}, std::nullopt);
  INFO("output:\n" << all.output);
  CHECK(all.exit_code == 0);
  CHECK_THAT(all.output, Catch::Contains("All tests passed") && Catch::Contains("4 test cases"));
}

TEST_CASE("parity program: passes on the sample archive and reports the generator's figures") {
  // The expected figures come from the generator rather than constants, so they follow any change
  // made to the sample.
  const SampleArchive sample = make_sample_archive(1);
  CHECK(sample.archive.header.dat_kind() == ostrel_dat::DatKind::Local);
  // Checked so that the run covers a local archive whose tree is at least three levels high.
  CHECK(sample.archive.tree_height >= 3);
  const TempFile temp(sample.archive.bytes, "local_English.dat");

  const Outcome outcome = run_program({"all_retail_string_tables_parse"}, temp.path().string());
  INFO("output:\n" << outcome.output);
  CHECK(outcome.exit_code == 0);
  const auto& f = sample.figures;
  CHECK_THAT(
      outcome.output,
      Catch::Contains("Parsed " + std::to_string(f.string_tables) + " StringTable records, " +
                      std::to_string(f.entries) + " total entries (" +
                      std::to_string(f.string_variants) + " string variants)"));
}
