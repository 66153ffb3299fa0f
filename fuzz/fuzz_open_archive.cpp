// Opening an archive image, then fetching every file of its index and parsing
// each string table among them, as a reader of real archives would. Whatever
// the bytes, every step must end in a value or a DatError, and both read
// methods (positioned reads, memory map) must give the same results.
//
// The image is written to one anonymous in-memory file, reused across inputs,
// and opened by its /proc path, so the library reads it exactly as it reads a
// file on disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_check.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/decompress.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table.hpp"

using namespace ostrel_dat;

namespace {

int image_fd() {
  static const int fd = [] {
    const int created = memfd_create("ostrel-dat-fuzz", MFD_CLOEXEC);
    FUZZ_CHECK(created >= 0);
    return created;
  }();
  return fd;
}

void write_image(const std::uint8_t* data, std::size_t size) {
  const int fd = image_fd();
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
}

bool same_error(const DatError& a, const DatError& b) {
  return a.kind() == b.kind() && a.message() == b.message();
}

// Fetches one file through both archives and parses it when it is a string
// table; the two must agree on every outcome.
void read_file(const DatDatabase& db, const DatDatabase& mapped, std::uint32_t id,
               const DatFileEntry& entry) {
  auto stored = db.get_stored_file(id);
  auto bytes = db.get_file(id);
  auto mapped_bytes = mapped.get_file(id);
  FUZZ_CHECK(stored.has_value() == bytes.has_value());
  FUZZ_CHECK(bytes.has_value() == mapped_bytes.has_value());
  if (!bytes) {
    FUZZ_CHECK(!bytes.error().message().empty());
    FUZZ_CHECK(same_error(bytes.error(), mapped_bytes.error()));
    return;
  }
  FUZZ_CHECK(*bytes == *mapped_bytes);
  FUZZ_CHECK(stored->size() == entry.size);
  FUZZ_CHECK(*bytes == (entry.is_compressed() ? decompress_lrs(*stored) : *stored));
  if (from_id_in_dat(id, db.dat_kind()) != DatFileType::StringTable) return;
  ByteCursor cursor(*bytes);
  auto table = StringTable::read(cursor);
  FUZZ_CHECK(cursor.position() <= bytes->size());
  if (!table) FUZZ_CHECK(cursor.position() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_image(data, size);
  static const std::string path = "/proc/self/fd/" + std::to_string(image_fd());
  auto db = DatDatabase::open(path);
  auto mapped = DatDatabase::open(path, {.read_method = ReadMethod::MemoryMap});
  FUZZ_CHECK(db.has_value() == mapped.has_value());
  if (!db) {
    FUZZ_CHECK(!db.error().message().empty());
    FUZZ_CHECK(same_error(db.error(), mapped.error()));
    return 0;
  }
  FUZZ_CHECK(db->file_size() == size);
  FUZZ_CHECK(db->header() == mapped->header());
  FUZZ_CHECK(db->files() == mapped->files());
  for (const auto& [id, entry] : db->files()) {
    FUZZ_CHECK(id == entry.id);
    read_file(*db, *mapped, id, entry);
  }
  return 0;
}
