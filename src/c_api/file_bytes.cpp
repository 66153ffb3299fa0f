// Reading a file's bytes into the caller's buffer. Each thread keeps the last
// file it fetched, so that the usual pair of calls (ask for the size, then
// read into a buffer of that size) fetches and expands the file once.
#include <span>

#include "c_api/buffer_protocol.hpp"
#include "c_api/handles.hpp"

namespace ostrel_dat::c_api {
namespace {

struct LastFetch {
  std::uint64_t serial = 0;  // of the archive; 0 while `bytes` holds nothing
  std::uint32_t id = 0;
  bool stored = false;
  std::vector<std::uint8_t> bytes;  // its capacity is kept from fetch to fetch
};

thread_local LastFetch last_fetch;

std::expected<void, DatError> fetch_stored(const DatDatabase& db, std::uint32_t id,
                                           std::vector<std::uint8_t>& out) {
  const auto entry = db.files().find(id);
  if (entry == db.files().end()) return std::unexpected(DatError::not_found(id));
  return db.read_file_data_into(entry->second.offset, entry->second.size, out);
}

int read_bytes(const char* function, const ostrel_dat_archive* a, std::uint32_t id, bool stored,
               std::uint8_t* buffer, std::size_t capacity, std::size_t* size,
               ostrel_dat_error** error) {
  return guarded(error, [&]() -> int {
    if (a == nullptr) return fail_argument(error, function, "archive is NULL");
    if (size == nullptr) return fail_argument(error, function, "size is NULL");
    if (buffer == nullptr && capacity != 0) {
      return fail_argument(error, function, "buffer is NULL but capacity is not 0");
    }
    LastFetch& last = last_fetch;
    if (last.serial != a->serial || last.id != id || last.stored != stored) {
      last.serial = 0;
      auto fetched =
          stored ? fetch_stored(a->db, id, last.bytes) : a->db.get_file_into(id, last.bytes);
      if (!fetched) return fail(error, fetched.error());
      last.serial = a->serial;
      last.id = id;
      last.stored = stored;
    }
    return copy_out(last.bytes, buffer, capacity, size);
  });
}

}  // namespace
}  // namespace ostrel_dat::c_api

extern "C" {

int ostrel_dat_read_file(const ostrel_dat_archive* a, uint32_t id, uint8_t* buffer,
                         size_t capacity, size_t* size, ostrel_dat_error** error) {
  return ostrel_dat::c_api::read_bytes("ostrel_dat_read_file", a, id, false, buffer, capacity,
                                       size, error);
}

int ostrel_dat_read_stored(const ostrel_dat_archive* a, uint32_t id, uint8_t* buffer,
                           size_t capacity, size_t* size, ostrel_dat_error** error) {
  return ostrel_dat::c_api::read_bytes("ostrel_dat_read_stored", a, id, true, buffer, capacity,
                                       size, error);
}

}  // extern "C"
