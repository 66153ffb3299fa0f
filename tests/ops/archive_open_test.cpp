// The engines' open opens exactly what DatDatabase::open opens, every way:
// a refusal keeps the library's error, and names a file that is no archive
// as such (with the reason in front of the library's message) apart from a
// damaged archive and from a file the system will not give.
#include "ostrel_dat/ops/archive_open.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <catch2/catch.hpp>
#include <cerrno>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/fixture.hpp"
#include "support/hostile_archives.hpp"
#include "support/opened_archive.hpp"

namespace ostrel_dat::ops {
namespace {

// Where header fields lie in the file.
constexpr std::size_t kMagicAt = 320;
constexpr std::size_t kRootOffsetAt = 352;

enum class Way { Path, Descriptor, Bytes };

// How the library opens `image` (written at `path`) the given way.
std::expected<DatDatabase, DatError> library_open(Way way, const fixture::TempFile& file,
                                                  std::span<const std::uint8_t> image,
                                                  ReadMethod method, int fd) {
  switch (way) {
    case Way::Path:
      return DatDatabase::open(file.path(), {.read_method = method});
    case Way::Descriptor:
      return DatDatabase::open_fd(fd, {.read_method = method});
    case Way::Bytes:
      break;
  }
  return DatDatabase::open_memory(image);
}

std::expected<DatDatabase, ArchiveOpenError> checked_open(Way way, const fixture::TempFile& file,
                                                          std::span<const std::uint8_t> image,
                                                          ReadMethod method, int fd) {
  switch (way) {
    case Way::Path:
      return open_archive(file.path(), {.read_method = method});
    case Way::Descriptor:
      return open_archive_fd(fd, {.read_method = method});
    case Way::Bytes:
      break;
  }
  return open_archive_bytes(image);
}

// Opens `image` every way through both; they agree on what opens and on
// the error. The engines' refusal of the first way is returned.
std::optional<ArchiveOpenError> open_both_ways(const std::vector<std::uint8_t>& image) {
  const fixture::TempFile file(image);
  std::optional<ArchiveOpenError> refusal;
  for (const Way way : {Way::Path, Way::Descriptor, Way::Bytes}) {
    for (const ReadMethod method : fixture::kEveryReadMethod) {
      const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
      REQUIRE(fd >= 0);
      const auto library = library_open(way, file, image, method, fd);
      const auto checked = checked_open(way, file, image, method, fd);
      ::close(fd);
      CAPTURE(static_cast<int>(way), static_cast<int>(method));
      REQUIRE(checked.has_value() == library.has_value());
      if (checked) continue;
      CHECK(checked.error().error().debug_string() == library.error().debug_string());
      if (!refusal) refusal = checked.error();
    }
  }
  return refusal;
}

std::vector<std::uint8_t> with_u32(std::vector<std::uint8_t> bytes, std::size_t at,
                                   std::uint32_t value) {
  fixture::put_u32(bytes, at, value);
  return bytes;
}

}  // namespace

TEST_CASE("open_archive opens what the library opens, and keeps its error") {
  fixture::ArchiveSpec spec;
  for (std::uint32_t i = 1; i <= 4; ++i)
    spec.files.push_back({0x06000000 + i, std::vector<std::uint8_t>(1500, 7)});
  const auto built = fixture::build_archive(spec);
  const auto& sound = built.bytes;
  const std::uint32_t second_block = fixture::get_u32(sound, built.root_offset);
  std::vector<std::uint8_t> text;
  while (text.size() < 1200) {
    const std::string line = "Not an archive, just a page of notes.\n";
    text.insert(text.end(), line.begin(), line.end());
  }

  struct Row {
    const char* name;
    std::vector<std::uint8_t> image;
    std::optional<OpenRefusal> refusal;  // none: it opens
    std::string message;                 // how the engines' message starts
  };
  const auto& row = GENERATE_COPY(values<Row>({
      {"sound", sound, std::nullopt, ""},
      {"magic of Unknown kind", with_u32(sound, kMagicAt, 0x00015442), std::nullopt, ""},
      {"zeros", std::vector<std::uint8_t>(400, 0), std::nullopt, ""},
      {"empty",
       {},
       OpenRefusal::NotArchive,
       "not a .dat archive (0 bytes, shorter than the 400-byte header): Binary read error: "
       "While parsing field 'magic' in DatHeader"},
      {"395 bytes",
       {sound.begin(), sound.begin() + 395},
       OpenRefusal::NotArchive,
       "not a .dat archive (395 bytes, shorter than the 400-byte header): Binary read error: "
       "While parsing field 'version_string' in DatHeader"},
      {"root past the end", with_u32(sound, kRootOffsetAt, 0x7FFFFF00), OpenRefusal::NotArchive,
       "not a .dat archive (root_offset 0x7FFFFF00: outside the " + std::to_string(sound.size()) +
           "-byte file): IO error: unexpected end of file"},
      {"text", text, OpenRefusal::NotArchive,
       "not a .dat archive (magic 0x7473756A: not 0x00005442): Corruption detected: "},
      // A .dat archive cut inside its directory: past the node's size, the
      // end of the file stops the reading; before it, the node is refused
      // at once. Damaged either way, not unreadable.
      {"cut in the root's second block",
       {sound.begin(), sound.begin() + second_block + 600},
       OpenRefusal::Damaged,
       "damaged archive, its directory cannot be read: IO error: unexpected end of file (header: "
       "file_size "},
      {"cut in the root's first block",
       {sound.begin(), sound.begin() + built.root_offset + 100},
       OpenRefusal::Damaged,
       "damaged archive, its directory cannot be read: Corruption detected: item of 1716 bytes"},
  }));
  INFO(row.name);
  const auto refusal = open_both_ways(row.image);
  REQUIRE(refusal.has_value() == row.refusal.has_value());
  if (!refusal) return;
  CHECK(refusal->kind() == *row.refusal);
  CHECK_THAT(refusal->message(), Catch::StartsWith(row.message));
}

TEST_CASE("open_archive keeps the library's error on every hostile archive") {
  const auto& row = GENERATE(from_range(fixture::hostile_rows()));
  INFO(row.name);
  fixture::BaseImage base;
  row.patch(base);
  open_both_ways(base.image.bytes());
}

TEST_CASE("open_archive refuses what is not a regular file, at once") {
  const fixture::TempFile scratch(std::vector<std::uint8_t>{});
  const std::string dir = scratch.dir().string();
  const std::string fifo = dir + "/fifo";
  REQUIRE(::mkfifo(fifo.c_str(), 0600) == 0);  // must not wait for a writer
  // The scratch folder is new on each run, so the rows are made on each.
  const std::vector<std::tuple<std::string, std::string, int>> rows = {
      {dir, "a directory", EISDIR},
      {fifo, "not a regular file but a FIFO", EOPNOTSUPP},
      {"/dev/null", "not a regular file but a character device", EOPNOTSUPP},
  };
  const auto& [path, reason, code] = rows[GENERATE(0U, 1U, 2U)];
  const auto opened = open_archive(path);
  REQUIRE_FALSE(opened.has_value());
  CHECK(opened.error().kind() == OpenRefusal::NotArchive);
  CHECK(opened.error().message() == "not a .dat archive (" + reason + ")");
  const DatError& error = opened.error().error();
  CHECK(error.kind() == DatErrorKind::PathError);
  CHECK(error.io_error().value() == code);
  CHECK(*error.path() == path);

  const auto missing = open_archive(scratch.dir() / "missing.dat");
  REQUIRE_FALSE(missing.has_value());
  CHECK(missing.error().kind() == OpenRefusal::Unreadable);
  CHECK(missing.error().message() == "No such file or directory");
  CHECK(missing.error().error().debug_string() ==
        DatDatabase::open(scratch.dir() / "missing.dat").error().debug_string());
}

}  // namespace ostrel_dat::ops
