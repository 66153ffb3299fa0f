// Opening an archive image in memory, then fetching every file of its index
// and parsing each string table among them, as a reader of real archives
// would. Whatever the bytes, every step must end in a value or a DatError;
// fetching into a reused buffer must give what fetching into a fresh one does.
// (The unit tests hold files, mappings and memory to the same results.)
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/decompress.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table.hpp"

using namespace ostrel_dat;

namespace {

// Fetches one file and parses it when it is a string table.
void read_file(const DatDatabase& db, std::uint32_t id, const DatFileEntry& entry,
               std::vector<std::uint8_t>& reused) {
  auto stored = db.get_stored_file(id);
  auto bytes = db.get_file(id);
  auto into = db.get_file_into(id, reused);
  FUZZ_CHECK(stored.has_value() == bytes.has_value());
  FUZZ_CHECK(bytes.has_value() == into.has_value());
  if (!bytes) {
    FUZZ_CHECK(!bytes.error().message().empty());
    FUZZ_CHECK(bytes.error().message() == into.error().message());
    FUZZ_CHECK(reused.empty());
    return;
  }
  FUZZ_CHECK(*bytes == reused);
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
  auto db = DatDatabase::open_memory(std::span(data, size));
  if (!db) {
    FUZZ_CHECK(!db.error().message().empty());
    FUZZ_CHECK(db.error().kind() != DatErrorKind::PathError);
    return 0;
  }
  FUZZ_CHECK(db->file_size() == size);
  FUZZ_CHECK(db->read_method() == ReadMethod::Memory);
  std::vector<std::uint8_t> reused;
  for (const auto& [id, entry] : db->files()) {
    FUZZ_CHECK(id == entry.id);
    read_file(*db, id, entry, reused);
  }
  return 0;
}
