// PO files that have passed through gettext's own tools import as they
// should: msgcat and msgen rewrite the layout and escapes, msgfilter changes
// every text. Skipped where the tools are not installed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <catch2/catch.hpp>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_dat/string_table_file.hpp"
#include "support/temp_file.hpp"
#include "text_import_fixture.hpp"

// The parent's environment is read from here, to build the children's environment in run.
extern char** environ;

namespace ostrel_dat::ops {
namespace {

using namespace import_fixture;

// This takes PATH's entries between colons in order and falls back to "/usr/bin:/bin" when PATH is
// unset. It returns the first entry holding an executable `name`. An empty entry, as in "/a::/b",
// yields the bare name, relative to the current directory.
std::optional<std::filesystem::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path == nullptr ? "/usr/bin:/bin" : path;
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(0, colon)) / std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // The last entry has no colon. substr(0, npos) has already taken all of it, so the loop ends
    // here.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return std::nullopt;
}

// Runs a program in a UTF-8 locale (else msgfilter would drop every
// character outside ASCII), its standard error to `log`; its exit status.
int run(const std::vector<std::string>& args, const std::filesystem::path& log) {
  // These pointers point into `args`' strings, which must outlive the spawn. The null pointer ends
  // the list, as posix_spawn requires.
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  // Every variable except LC_ALL and LANGUAGE is copied. The LC_ALL appended next is then the only
  // one the child sees.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (!variable.starts_with("LC_ALL=") && !variable.starts_with("LANGUAGE="))
      env.emplace_back(variable);
  }
  env.emplace_back("LC_ALL=C.UTF-8");
  std::vector<char*> envp;
  // These pointers point into `env`'s strings. `env` must not change after this point, or the
  // pointers could dangle.
  for (std::string& variable : env)
    envp.push_back(variable.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 is reopened on `log` and truncated, so the log holds the standard error of the
  // latest run only.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  // argv[0] is passed as the path, and posix_spawn does not search PATH. It must therefore be a
  // full path, such as one find_program returns.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn, a failed wait and a signalled exit all give -1, which never matches the 0 the
  // tests require.
  if (spawned != 0) return -1;
  int status = 0;
  // The wait is retried when a signal interrupts it. Any other waitpid error gives up.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_text(const std::filesystem::path& path) {
  std::string text;
  // A file that cannot be opened reads as an empty string.
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
      text.append(chunk, got);
    std::fclose(file);
  }
  return text;
}

// What `sed -e s/e/E/g` makes of every text of the PO export: the edits.
std::vector<std::pair<TextAddress, std::string>> every_e_capitalised(const DatDatabase& db) {
  std::vector<std::pair<TextAddress, std::string>> edits;
  for (std::uint32_t table : {kTable, kPacked}) {
    const auto loaded = load_string_table(db, table, TrailingBytes::Allow);
    REQUIRE(loaded.has_value());
    for (const StringTableEntryView* entry : loaded->view().latest_by_key()) {
      std::uint32_t variant = 0;
      for (const Utf16Text& stored : entry->strings()) {
        const TextAddress address{table, entry->key(), variant++};
        const std::string text = stored.decode();
        // A string_view of length 2 keeps the NUL in the character set. The plain literal would
        // end at it.
        if (text.find_first_of(std::string_view("\0\x04", 2)) != std::string::npos) continue;
        std::string changed = text;
        std::ranges::replace(changed, 'e', 'E');
        if (changed != text) edits.emplace_back(address, changed);
      }
    }
  }
  return edits;
}

TEST_CASE("ostrel_dat_ops: PO files rewritten by msgcat, msgen and msgfilter import") {
  const auto msgcat = find_program("msgcat");
  const auto msgen = find_program("msgen");
  const auto msgfilter = find_program("msgfilter");
  const auto sed = find_program("sed");
  if (!msgcat || !msgen || !msgfilter || !sed) {
    WARN("skipped: needs msgcat, msgen and msgfilter (Debian package gettext) and sed");
    return;
  }
  const DatDatabase db = open_archive();
  const std::string pot = export_all(db, StringsFormat::Po);
  const fixture::TempFile file({reinterpret_cast<const std::uint8_t*>(pot.data()), pot.size()},
                               "fixture.pot");
  const std::filesystem::path dir = file.dir();
  const std::filesystem::path log = dir / "stderr.log";
  auto import_file = [&](const std::filesystem::path& path) {
    const std::string po = read_text(path);
    INFO(path.filename().string() << ":\n" << po);
    return succeeded(import_one(db, po, StringsFormat::Po, {}, path.filename().string()));
  };
  // 18 - 2 = 16 messages in the PO export.
  constexpr std::size_t kMessages = kVariants - kLeftOutOfPo;

  SECTION("msgcat: the same template, laid out by gettext") {
    REQUIRE(run({msgcat->string(), file.path().string(), "-o", (dir / "cat.po").string()}, log) ==
            0);
    const TextImport import = import_file(dir / "cat.po");
    CHECK(import.counts.edits == 0);
    // msgcat only re-lays-out the template, so all 16 msgstrs stay empty.
    CHECK(import.counts.untranslated == kMessages);
  }
  SECTION("msgen: every msgstr its msgid, which changes nothing") {
    REQUIRE(run({msgen->string(), file.path().string(), "-o", (dir / "en.po").string()}, log) == 0);
    const TextImport import = import_file(dir / "en.po");
    CHECK(import.counts.edits == 0);
    // The empty text stays untranslated: its msgstr is empty too.
    CHECK(import.counts.unchanged == kMessages - 1);
    CHECK(import.counts.untranslated == 1);
  }
  SECTION("msgfilter: every text changed, exactly those edits") {
    // msgfilter runs on msgen's output, so every msgstr already holds its text when sed sees it.
    // On the template, sed would only see empty msgstrs.
    REQUIRE(run({msgen->string(), file.path().string(), "-o", (dir / "en.po").string()}, log) == 0);
    // INFO takes the log's text now, which is msgen's standard error, before the msgfilter run
    // truncates the file.
    INFO(read_text(log));
    // With --keep-header, gettext leaves the header entry unchanged, so sed never touches its
    // Content-Type line.
    REQUIRE(run({msgfilter->string(), "--keep-header", "-i", (dir / "en.po").string(), "-o",
                 (dir / "e.po").string(), sed->string(), "-e", "s/e/E/g"},
                log) == 0);
    const TextImport import = import_file(dir / "e.po");
    const auto expected = every_e_capitalised(db);
    CHECK(edits_of(import) == expected);
    // The empty text stays empty after sed and is counted as untranslated. Together the three
    // counts cover all 16 messages.
    CHECK(import.counts.edits + import.counts.unchanged + import.counts.untranslated == kMessages);
    CHECK(import.counts.skipped() == 0);
  }
}

}  // namespace
}  // namespace ostrel_dat::ops
