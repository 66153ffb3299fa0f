// ArchiveWriter into a file: what a failure at each step, a killed process
// or a full disk leaves in the destination's folder. Never a half archive:
// the destination is absent or holds its earlier bytes (or, once renamed,
// the new archive whole), and no temporary file is left but where a crash
// between link and rename must leave one.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <catch2/catch.hpp>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ostrel_dat/archive_writer.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "support/temp_file.hpp"

using namespace ostrel_dat;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for each use, so each run starts empty. The whole tree is removed on
// destruction, and copying is deleted so that no two objects remove the same folder.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-dat-writer-XXXXXX").string();
    // mkdtemp fills in the six X's in place, which is why the pattern is passed as a writable
    // buffer and then read back into path_.
    REQUIRE(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A sorted set of entry names, so that whole folders compare with == and a stray temporary shows
// up as an extra name.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir))
    out.insert(entry.path().filename().string());
  return out;
}

// A file that cannot be opened reads as no bytes, so comparing it against kOld or an archive fails
// the check instead of throwing.
Bytes read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Only the magic, block size and dataset are set; every other field keeps DatHeader's defaults.
DatHeader header_of(std::uint32_t block_size) {
  DatHeader h;
  h.magic = DatHeader::kMagic;
  h.block_size = block_size;
  h.dataset = 3;
  return h;
}

// The archive every test writes: a few files over several writes.
constexpr std::uint32_t kFiles = 4;
// Sizes differ per id and every byte equals the id: id 1 gives 311 bytes of 1, and id 4 gives 1211
// bytes of 4.
Bytes content(std::uint32_t id) {
  return Bytes(300 * id + 11, static_cast<std::uint8_t>(id));
}

// Returns the first failing add's error unchanged, so an injected failure surfaces with its own
// errno. Ids 2 and 4 ask for compression; 1 and 3 do not.
std::expected<void, DatError> write_archive(ArchiveWriter& writer) {
  for (std::uint32_t id = 1; id <= kFiles; ++id) {
    if (auto r = writer.add(id, content(id), {.compress = id % 2 == 0}); !r) return r;
  }
  return writer.commit();
}

// The same steps as the in-memory write, but through a FileSink driven by `calls`. A failure to
// create the sink or the writer is passed up as the same DatError.
std::expected<void, DatError> write_archive(const fs::path& path, FileSinkCalls* calls) {
  auto sink = FileSink::create(path, calls);
  if (!sink) return std::unexpected(sink.error());
  auto writer = ArchiveWriter::create(std::move(*sink), header_of(256));
  if (!writer) return std::unexpected(writer.error());
  return write_archive(*writer);
}

// The archive's bytes, as written into memory.
Bytes expected_archive() {
  // The reference bytes: every archive written to a file here must match this in-memory result
  // byte for byte.
  auto writer = ArchiveWriter::create_in_memory(header_of(256));
  REQUIRE(writer);
  REQUIRE(write_archive(*writer));
  return writer->take_bytes();
}

enum class Call { Open, Write, Sync, Link, Rename };

const char* call_name(Call call) {
  switch (call) {
    case Call::Open:
      return "open";
    case Call::Write:
      return "write";
    case Call::Sync:
      return "fsync";
    case Call::Link:
      return "link";
    case Call::Rename:
      return "rename";
  }
  return "?";
}

// The system's calls, numbered from 0 in the order made: the one numbered
// `stop_at` fails with `error` or kills the process before it is made.
// `no_unnamed` refuses unnamed temporary files as a file system without
// them would (that refusal is not numbered).
class ScriptedCalls : public FileSinkCalls {
 public:
  // No call index can reach the largest size_t, so by default nothing is stopped.
  static constexpr std::size_t kNever = ~std::size_t{0};
  enum class Stop { Fail, Kill };

  std::size_t stop_at = kNever;
  Stop stop = Stop::Fail;
  int error = EIO;
  bool no_unnamed = false;
  bool short_writes = false;  // each write takes at most half of what it is given
  std::vector<Call> made;

  int open_at(int dir, const char* name, int flags, mode_t mode) override {
    if (no_unnamed && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    if (stopped(Call::Open)) return -1;
    return FileSinkCalls::open_at(dir, name, flags, mode);
  }
  ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override {
    if (stopped(Call::Write)) return -1;
    // A size of 1 is passed whole, so every write still makes progress. For example, 1000 bytes go
    // out as 500, and the sink must write the rest in further calls.
    if (short_writes && size > 1) size /= 2;
    return FileSinkCalls::pwrite(fd, data, size, offset);
  }
  int fsync(int fd) override { return stopped(Call::Sync) ? -1 : FileSinkCalls::fsync(fd); }
  int link_at(int from_dir, const char* from, int to_dir, const char* to, int flags) override {
    return stopped(Call::Link) ? -1 : FileSinkCalls::link_at(from_dir, from, to_dir, to, flags);
  }
  int rename_at(int from_dir, const char* from, int to_dir, const char* to) override {
    return stopped(Call::Rename) ? -1 : FileSinkCalls::rename_at(from_dir, from, to_dir, to);
  }

 private:
  // Records the call before deciding, so its index is made.size() - 1 and it appears in `made`
  // even when it fails. With Kill, SIGKILL ends the process here and nothing after it runs.
  bool stopped(Call call) {
    made.push_back(call);
    if (made.size() - 1 != stop_at) return false;
    if (stop == Stop::Kill) ::kill(::getpid(), SIGKILL);
    errno = error;
    return true;
  }
};

// The calls a whole write makes.
std::vector<Call> calls_of_a_write(bool no_unnamed) {
  TempDir dir;
  ScriptedCalls calls;
  calls.no_unnamed = no_unnamed;
  REQUIRE(write_archive(dir.path() / "out.dat", &calls));
  return calls.made;
}

// What the folder may hold after a write stopped before call `index`:
// the destination as it was, or after the rename the new archive; the
// temporary file only while it has a name and the rename has not happened.
struct Left {
  // True once the destination must hold the new archive rather than its earlier bytes or nothing.
  bool new_archive;
  // True where exactly one name beginning ".out.dat." must remain beside the destination; false
  // where no other name may.
  bool temporary;
};
// With named temporaries, the folder's open at 0 is skipped and the next open at i sets named_from
// to i + 1; a link does the same for an unnamed file. new_archive needs the rename among the calls
// already made, e.g. with the rename at 5, stopping before 6 or later. A temporary is expected
// only after a kill, never after a failure, and only until the rename is made.
Left allowed_after(const std::vector<Call>& calls, std::size_t index, bool named, bool killed) {
  std::size_t named_from = calls.size();
  std::size_t renamed_at = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The folder is the first open, the temporary file the second.
    if (named && calls[i] == Call::Open && named_from == calls.size() && i > 0) named_from = i + 1;
    if (calls[i] == Call::Link) named_from = i + 1;
    if (calls[i] == Call::Rename) renamed_at = i;
  }
  return {.new_archive = index > renamed_at,
          .temporary = killed && index >= named_from && index <= renamed_at};
}

// Checks the destination first, then drops its name, so whatever remains can only be the temporary
// file or nothing.
void check_folder(const fs::path& dir, const std::optional<Bytes>& old, const Bytes& archive,
                  Left left) {
  std::set<std::string> names = names_in(dir);
  if (left.new_archive) {
    CHECK(read_all(dir / "out.dat") == archive);
  } else if (old) {
    CHECK(read_all(dir / "out.dat") == *old);
  } else {
    CHECK_FALSE(names.contains("out.dat"));
  }
  names.erase("out.dat");
  if (left.temporary) {
    REQUIRE(names.size() == 1);
    CHECK(names.begin()->starts_with(".out.dat."));
  } else {
    CHECK(names.empty());
  }
}

// Nine bytes that no archive written here can equal, so kept bytes are told apart from overwritten
// ones.
const Bytes kOld = {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'};

}  // namespace

// The write runs once per call index with that call failing, for each mix of named or unnamed
// temporary and present or absent destination.
TEST_CASE("a write that fails at any step leaves the destination as it was",
          "[archive_writer][file]") {
  const bool named = GENERATE(false, true);
  const bool existing = GENERATE(false, true);
  CAPTURE(named, existing);
  const Bytes archive = expected_archive();
  const std::vector<Call> calls = calls_of_a_write(named);
  REQUIRE(calls.back() == Call::Sync);  // the folder's, after the rename
  for (std::size_t k = 0; k < calls.size(); ++k) {
    INFO("failing call " << k << ", a " << call_name(calls[k]));
    // A fresh folder for each k, so leftovers from one failed run cannot satisfy or spoil the
    // next.
    TempDir dir;
    const fs::path path = dir.path() / "out.dat";
    if (existing) fixture::write_file(path, kOld);
    ScriptedCalls scripted;
    scripted.no_unnamed = named;
    scripted.stop_at = k;
    // Writes fail as a full disk would, and other calls fail with EIO. The checks below require
    // that errno, and the destination's path, to reach the caller unchanged.
    scripted.error = calls[k] == Call::Write ? ENOSPC : EIO;
    const auto written = write_archive(path, &scripted);
    REQUIRE_FALSE(written);
    CHECK(written.error().kind() == DatErrorKind::PathError);
    CHECK(*written.error().path() == path);
    CHECK(written.error().io_error().value() == scripted.error);
    // killed is false, so no temporary may remain: a failed write must remove its own. A failure
    // at the last call, the folder's fsync after the rename, still reports an error while the new
    // archive is already in place.
    check_folder(dir.path(), existing ? std::optional(kOld) : std::nullopt, archive,
                 allowed_after(calls, k, named, false));
  }
}

TEST_CASE("a writer killed at any step leaves no half archive", "[archive_writer][file]") {
  const bool named = GENERATE(false, true);
  CAPTURE(named);
  const Bytes archive = expected_archive();
  const std::vector<Call> calls = calls_of_a_write(named);
  // k runs one past the last call. A stop_at equal to calls.size() is never reached, so that child
  // completes and must exit 0 with the new archive.
  for (std::size_t k = 0; k <= calls.size(); ++k) {
    INFO("killed before call " << k << (k < calls.size() ? call_name(calls[k]) : " (none)"));
    TempDir dir;
    const fs::path path = dir.path() / "out.dat";
    fixture::write_file(path, kOld);
    // The write runs in a child so that SIGKILL ends only the child. The child leaves with _exit,
    // so its copy of TempDir is never destroyed and the folder survives for the parent to check.
    const pid_t child = ::fork();
    REQUIRE(child >= 0);
    if (child == 0) {
      ScriptedCalls scripted;
      scripted.no_unnamed = named;
      scripted.stop_at = k;
      scripted.stop = ScriptedCalls::Stop::Kill;
      ::_exit(write_archive(path, &scripted) ? 0 : 1);
    }
    int status = 0;
    REQUIRE(::waitpid(child, &status, 0) == child);
    if (k == calls.size()) {
      CHECK((WIFEXITED(status) && WEXITSTATUS(status) == 0));
      check_folder(dir.path(), kOld, archive, {.new_archive = true, .temporary = false});
      continue;
    }
    // Any other end, such as exit status 1 from a failed write, means the kill did not happen at
    // call k.
    CHECK((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL));
    check_folder(dir.path(), kOld, archive, allowed_after(calls, k, named, true));
  }
}

TEST_CASE("a full disk is PathError ENOSPC, also from a write that makes no progress",
          "[archive_writer][file]") {
  // Calls to pwrite after the second return 0 bytes without setting errno, and the writer must
  // report that as ENOSPC.
  class NoProgress final : public FileSinkCalls {
   public:
    ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset) override {
      return ++writes < 3 ? FileSinkCalls::pwrite(fd, data, size, offset) : 0;
    }
    int writes = 0;
  };
  TempDir dir;
  const fs::path path = dir.path() / "out.dat";
  NoProgress calls;
  const auto written = write_archive(path, &calls);
  REQUIRE_FALSE(written);
  CHECK(written.error().kind() == DatErrorKind::PathError);
  CHECK(written.error().io_error() == std::error_code(ENOSPC, std::system_category()));
  // Neither the destination nor any temporary may remain after the failure.
  CHECK(names_in(dir.path()).empty());
}

TEST_CASE("short writes still give the whole archive", "[archive_writer][file]") {
  TempDir dir;
  ScriptedCalls calls;
  calls.short_writes = true;
  // Halved writes make each write need several pwrite calls, yet the file must still equal the
  // in-memory archive.
  REQUIRE(write_archive(dir.path() / "out.dat", &calls));
  CHECK(read_all(dir.path() / "out.dat") == expected_archive());
}

TEST_CASE("a full tmpfs fails the write and leaves the old archive", "[archive_writer][file]") {
  // In a child with a mount namespace of its own, so that the small file
  // system vanishes with it whatever happens. Exit status 77: no mount.
  TempDir dir;
  const pid_t child = ::fork();
  REQUIRE(child >= 0);
  if (child == 0) {
    // Making every mount private keeps the tmpfs from propagating to the parent's namespace. The
    // 256 KiB tmpfs covers the TempDir's folder only inside this child.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
      ::_exit(77);
    }
    const fs::path path = dir.path() / "out.dat";
    // The first archive, four small files, fits on the tmpfs and serves as the earlier bytes.
    const auto old = write_archive(path, nullptr);
    const Bytes small = read_all(path);
    auto writer = ArchiveWriter::create(path, header_of(1024));
    bool full = false;
    if (old && writer) {
      // One mebibyte of data, four times the tmpfs size, is expected to fail this add with ENOSPC
      // as a PathError.
      const auto added = writer->add(5, Bytes(1 << 20, 0x5A));
      full = !added && added.error().kind() == DatErrorKind::PathError &&
             added.error().io_error().value() == ENOSPC;
    }
    // Checked while the failed writer still exists: the destination must hold the first archive's
    // bytes, and the folder no other name.
    const bool untouched = read_all(path) == small && names_in(dir.path()).size() == 1;
    ::_exit(full && untouched ? 0 : 1);
  }
  int status = 0;
  REQUIRE(::waitpid(child, &status, 0) == child);
  REQUIRE(WIFEXITED(status));
  // 77 is only the child's signal that a mount step failed; any other status is judged as the
  // test's result.
  if (WEXITSTATUS(status) == 77) {
    WARN("skipped: no permission to mount a tmpfs (needs root in a mount namespace)");
    return;
  }
  CHECK(WEXITSTATUS(status) == 0);
}

// The rename must replace the symlink itself rather than write through it to its target.
TEST_CASE("a link named as the destination is replaced, its target left alone",
          "[archive_writer][file]") {
  TempDir dir;
  const fs::path target = dir.path() / "target.dat";
  const fs::path path = dir.path() / "out.dat";
  fixture::write_file(target, kOld);
  fs::create_symlink(target, path);
  REQUIRE(write_archive(path, nullptr));
  CHECK_FALSE(fs::is_symlink(path));
  CHECK(read_all(path) == expected_archive());
  CHECK(read_all(target) == kOld);
}

TEST_CASE("a destination that cannot be a file is refused before anything is written",
          "[archive_writer][file]") {
  TempDir dir;
  fs::create_directory(dir.path() / "sub");
  // A trailing slash still names the directory, and a missing parent gives ENOENT. Each case must
  // fail in create.
  const auto [name, error] = GENERATE(table<std::string, int>({
      {"sub", EISDIR},
      {"sub/", EISDIR},
      {"missing/out.dat", ENOENT},
  }));
  CAPTURE(name);
  const auto writer = ArchiveWriter::create(dir.path() / name, header_of(1024));
  REQUIRE_FALSE(writer);
  CHECK(writer.error().kind() == DatErrorKind::PathError);
  CHECK(writer.error().io_error().value() == error);
  // Neither folder gains a name, so no temporary is made when the destination is refused.
  CHECK(names_in(dir.path()) == std::set<std::string>{"sub"});
  CHECK(names_in(dir.path() / "sub").empty());
  // A refused block size creates nothing either.
  CHECK_FALSE(ArchiveWriter::create(dir.path() / "out.dat", header_of(4)));
  CHECK(names_in(dir.path()) == std::set<std::string>{"sub"});
}

TEST_CASE("a writer dropped without commit leaves the destination as it was",
          "[archive_writer][file]") {
  // true makes the scripted calls refuse unnamed files, forcing a named temporary, as
  // named_temporary then reports.
  const bool named = GENERATE(false, true);
  TempDir dir;
  const fs::path path = dir.path() / "out.dat";
  fixture::write_file(path, kOld);
  ScriptedCalls calls;
  calls.no_unnamed = named;
  {
    auto sink = FileSink::create(path, &calls);
    REQUIRE(sink);
    CHECK((*sink)->named_temporary() == named);
    auto writer = ArchiveWriter::create(std::move(*sink), header_of(256));
    REQUIRE(writer);
    REQUIRE(writer->add(1, content(1)));
    // While the writer lives, a named temporary shows as a second entry and an unnamed one not at
    // all.
    CHECK(names_in(dir.path()).size() == (named ? 2U : 1U));
  }
  // Leaving the scope destroyed the writer without a commit: the old bytes stay and the temporary
  // is gone.
  CHECK(read_all(path) == kOld);
  CHECK(names_in(dir.path()) == std::set<std::string>{"out.dat"});
}

TEST_CASE("an archive open for reading is replaced without being written to",
          "[archive_writer][file]") {
  TempDir dir;
  const fs::path path = dir.path() / "out.dat";
  auto first = ArchiveWriter::create(path, header_of(1024));
  REQUIRE(first);
  REQUIRE(first->add(7, content(7)));
  REQUIRE(first->commit());
  // Opens the committed one-file archive before it is replaced.
  auto old = DatDatabase::open(path);
  REQUIRE(old);
  // The new archive is written from the old one's files, over its path.
  REQUIRE(write_archive(path, nullptr));
  // The earlier database still reads file 7 as it was written, after the rename over its path.
  CHECK(old->get_file(7) == content(7));
  auto replaced = DatDatabase::open(path);
  REQUIRE(replaced);
  // The reopened path shows the four files of the new archive, not file 7 of the first.
  CHECK(replaced->files().size() == kFiles);
  CHECK(read_all(path) == expected_archive());
}
