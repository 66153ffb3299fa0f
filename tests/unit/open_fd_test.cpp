// Opening an archive from a descriptor the caller holds: the same archive as
// opening its path, read from offset 0, and the same errors, the descriptor
// named in place of a path.
#include <fcntl.h>
#include <unistd.h>

#include <catch2/catch.hpp>
#include <string>
#include <thread>

#include "ostrel_dat/dat_database.hpp"
#include "support/fixture.hpp"
#include "support/opened_archive.hpp"
#include "support/unique_fd.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;

namespace {

ArchiveSpec small_spec() {
  ArchiveSpec spec;
  spec.block_size = 256;
  spec.max_entries_per_node = 3;
  for (std::uint32_t i = 0; i < 12; ++i) {
    spec.files.push_back(
        {.id = 0x06000000U + i,
         .data = std::vector<std::uint8_t>(100 + 90 * i, static_cast<std::uint8_t>(i)),
         .compress = i % 2 == 0});
  }
  return spec;
}

// Everything an open archive shows, or its error's message with every
// descriptor path made alike.
std::string describe(const std::expected<DatDatabase, DatError>& db) {
  if (!db) {
    std::string message = db.error().message();
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
      if (const auto at = message.find(prefix); at != std::string::npos) {
        const auto end = message.find(':', at);
        message.replace(at, end - at, "<fd>");
      }
    }
    return message;
  }
  std::string out = "opened, kind " + std::string(to_string(db->dat_kind()));
  for (const auto& [id, entry] : db->files()) {
    auto bytes = db->get_file(id);
    out += "; " + std::to_string(id) + ":" +
           (bytes ? std::to_string(bytes->size()) : bytes.error().message());
  }
  return out;
}

// A pipe whose write end has written `bytes` and is closed.
Fd pipe_holding(std::span<const std::uint8_t> bytes) {
  int ends[2];
  REQUIRE(::pipe(ends) == 0);
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  REQUIRE(bytes.size() <= 65536);  // a pipe's buffer holds it without a reader
  REQUIRE(::write(write_end.get(), bytes.data(), bytes.size()) ==
          static_cast<ssize_t>(bytes.size()));
  return Fd(::dup(read_end.get()));
}

}  // namespace

TEST_CASE("An archive opened from a descriptor is the archive at its path, read from 0",
          "[database][fd]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  const BuiltArchive built = build_archive(small_spec());
  const TempFile file(built.bytes);
  Fd fd(::open(file.path().c_str(), O_RDONLY));
  REQUIRE(fd.get() >= 0);
  // The caller's position, wherever it is, does not matter.
  REQUIRE(::lseek(fd.get(), static_cast<off_t>(built.bytes.size() / 2), SEEK_SET) > 0);

  auto by_fd = DatDatabase::open_fd(fd.get(), {.read_method = method});
  // The archive keeps its own descriptor.
  fd.reset();
  auto by_path = DatDatabase::open(file.path(), {.read_method = method});
  REQUIRE(by_fd.has_value());
  CHECK(by_fd->read_method() == method);
  CHECK(by_fd->file_size() == built.bytes.size());
  CHECK(by_fd->files() == built.entries);
  CHECK(describe(by_fd) == describe(by_path));
  for (const FileSpec& f : small_spec().files)
    CHECK(by_fd->get_file(f.id).value() == f.data);
}

TEST_CASE("Descriptors of pipes and directories fail as their paths do", "[database][fd]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  const std::vector<std::uint8_t> archive = build_archive(small_spec()).bytes;
  const std::string dir = std::filesystem::temp_directory_path().string();
  const auto kind = GENERATE(as<std::string>{}, "pipe", "directory");
  INFO(kind << " read by method " << static_cast<int>(method));
  const auto open_one = [&] {
    return kind == "pipe" ? pipe_holding(archive) : Fd(::open(dir.c_str(), O_RDONLY));
  };
  const Fd for_fd = open_one();
  const Fd for_path = open_one();
  REQUIRE(for_fd.get() >= 0);
  REQUIRE(for_path.get() >= 0);
  const auto by_fd = DatDatabase::open_fd(for_fd.get(), {.read_method = method});
  // The descriptor's own name opens the same pipe or directory by path.
  const auto by_path =
      DatDatabase::open("/proc/self/fd/" + std::to_string(for_path.get()), {.read_method = method});
  CHECK(describe(by_fd) == describe(by_path));
  // Only reading a pipe whole gives the archive; a pipe cannot be read at
  // an offset or mapped, and a directory not read at all.
  CHECK(by_fd.has_value() == (kind == "pipe" && method == ReadMethod::Memory));
  if (!by_fd && by_fd.error().kind() == DatErrorKind::PathError) {
    CHECK(by_fd.error().message().starts_with("Failed to open file at /dev/fd/" +
                                              std::to_string(for_fd.get()) + ": "));
  }
}

TEST_CASE("A descriptor that is not open is a PathError naming it", "[database][fd]") {
  const auto method = GENERATE(from_range(kEveryReadMethod));
  int closed = ::dup(STDERR_FILENO);
  REQUIRE(closed >= 0);
  ::close(closed);
  for (const int fd : {closed, -1}) {
    auto db = DatDatabase::open_fd(fd, {.read_method = method});
    REQUIRE_FALSE(db.has_value());
    CHECK(db.error().kind() == DatErrorKind::PathError);
    CHECK(db.error().message() ==
          "Failed to open file at /dev/fd/" + std::to_string(fd) + ": Bad file descriptor");
  }
}

TEST_CASE("The archive's descriptor is its own and closed on exec", "[database][fd]") {
  const BuiltArchive built = build_archive(small_spec());
  const TempFile file(built.bytes);
  Fd fd(::open(file.path().c_str(), O_RDONLY));
  auto db = DatDatabase::open_fd(fd.get());
  REQUIRE(db.has_value());
  // Among this process's descriptors, one more reads the file: the copy.
  int copies = 0;
  for (int candidate = 0; candidate < 1024; ++candidate) {
    if (candidate == fd.get()) continue;
    const int flags = ::fcntl(candidate, F_GETFD);
    if (flags < 0) continue;
    std::error_code ec;
    const auto target =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(candidate), ec);
    if (ec || target != std::filesystem::canonical(file.path())) continue;
    ++copies;
    CHECK((flags & FD_CLOEXEC) != 0);
  }
  CHECK(copies == 1);
}
