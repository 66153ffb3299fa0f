// Opening and closing archives, and what an open archive tells without
// reading a file: its header, kind and directory.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>

#include "c_api/handles.hpp"
#include "ostrel_dat/file_type.hpp"
#if defined(OSTREL_DAT_C_API_ENGINES)
#include "ostrel_dat/ops/archive_open.hpp"
#endif

#ifndef OSTREL_DAT_VERSION
#error "OSTREL_DAT_VERSION must name the project's version"
#endif

namespace ostrel_dat::c_api {
namespace {

static_assert(sizeof(ostrel_dat_header) == DatHeader::kSize);
static_assert(sizeof(ostrel_dat_entry) == DatFileEntry::kSize);

std::optional<ReadMethod> read_method_of(int value) {
  switch (value) {
    case OSTREL_DAT_READ_POSITIONED:
      return ReadMethod::PositionedReads;
    case OSTREL_DAT_READ_MAPPED:
      return ReadMethod::MemoryMap;
    case OSTREL_DAT_READ_MEMORY:
      return ReadMethod::Memory;
    default:
      return std::nullopt;
  }
}

std::atomic<std::uint64_t> next_serial{1};

// Gives the caller the archive that opened, or the error that stopped it.
int hand_over(std::expected<DatDatabase, DatError>&& db, ostrel_dat_archive** out,
              ostrel_dat_error** error) {
  if (!db) return fail(error, db.error());
  auto archive = std::make_unique<ostrel_dat_archive>(
      ostrel_dat_archive{std::move(*db), {}, next_serial.fetch_add(1, std::memory_order_relaxed)});
  archive->by_id.reserve(archive->db.files().size());
  for (const auto& [id, entry] : archive->db.files())
    archive->by_id.push_back(entry);
  std::sort(archive->by_id.begin(), archive->by_id.end(),
            [](const DatFileEntry& a, const DatFileEntry& b) { return a.id < b.id; });
  *out = archive.release();
  return OSTREL_DAT_OK;
}

// Opens through the engine's "is this an archive" check, which opens
// exactly what the library's own open does. A refusal keeps the library's
// error kind and position; a file that is no archive at all (not a regular
// file, too short for the header, a header whose magic or root offset shows
// it) has the check's reason in front of the library's message, word for
// word what the tool prints after the file's name. Every other refusal keeps
// the library's message too, which names the file or descriptor.
#if defined(OSTREL_DAT_C_API_ENGINES)
int open_checked(std::expected<DatDatabase, ops::ArchiveOpenError>&& checked,
                 ostrel_dat_archive** out, ostrel_dat_error** error) {
  if (checked) return hand_over(std::move(*checked), out, error);
  const ops::ArchiveOpenError& refusal = checked.error();
  ostrel_dat_error made = error_from(refusal.error());
  if (refusal.kind() == ops::OpenRefusal::NotArchive) made.message = refusal.message();
  return fail(error, std::move(made));
}
// Without the engine library the library's own open decides alone.
#define OSTREL_DAT_C_OPEN(checked, library) open_checked(checked, out, error)
#else
#define OSTREL_DAT_C_OPEN(checked, library) hand_over(library, out, error)
#endif

ostrel_dat_entry to_c(const DatFileEntry& e) {
  return {e.bit_flags, e.id, e.offset, e.size, e.timestamp, e.version};
}

}  // namespace
}  // namespace ostrel_dat::c_api

using namespace ostrel_dat;
using namespace ostrel_dat::c_api;

extern "C" {

const char* ostrel_dat_version(void) {
  return OSTREL_DAT_VERSION;
}

int ostrel_dat_open(const char* path, int read_method, ostrel_dat_archive** out,
                    ostrel_dat_error** error) {
  return guarded(error, [&]() -> int {
    if (out == nullptr) return fail_argument(error, "ostrel_dat_open", "out is NULL");
    *out = nullptr;
    if (path == nullptr) return fail_argument(error, "ostrel_dat_open", "path is NULL");
    const auto method = read_method_of(read_method);
    if (!method) return fail_argument(error, "ostrel_dat_open", "unknown read method");
    const OpenOptions options{.read_method = *method};
    return OSTREL_DAT_C_OPEN(ops::open_archive(path, options), DatDatabase::open(path, options));
  });
}

int ostrel_dat_open_memory(const void* data, size_t size, int copy, ostrel_dat_archive** out,
                           ostrel_dat_error** error) {
  return guarded(error, [&]() -> int {
    if (out == nullptr) return fail_argument(error, "ostrel_dat_open_memory", "out is NULL");
    *out = nullptr;
    if (data == nullptr && size != 0) {
      return fail_argument(error, "ostrel_dat_open_memory", "data is NULL");
    }
    const std::span bytes(static_cast<const std::uint8_t*>(data), size);
    const auto owned = [&] { return std::vector<std::uint8_t>(bytes.begin(), bytes.end()); };
    if (copy == 0) {
      return OSTREL_DAT_C_OPEN(ops::open_archive_bytes(bytes), DatDatabase::open_memory(bytes));
    }
    return OSTREL_DAT_C_OPEN(ops::open_archive_bytes(owned()), DatDatabase::open_memory(owned()));
  });
}

int ostrel_dat_open_fd(int fd, int read_method, ostrel_dat_archive** out,
                       ostrel_dat_error** error) {
  return guarded(error, [&]() -> int {
    if (out == nullptr) return fail_argument(error, "ostrel_dat_open_fd", "out is NULL");
    *out = nullptr;
    const auto method = read_method_of(read_method);
    if (!method) return fail_argument(error, "ostrel_dat_open_fd", "unknown read method");
    const OpenOptions options{.read_method = *method};
    return OSTREL_DAT_C_OPEN(ops::open_archive_fd(fd, options), DatDatabase::open_fd(fd, options));
  });
}

void ostrel_dat_close(ostrel_dat_archive* archive) {
  delete archive;
}

void ostrel_dat_get_header(const ostrel_dat_archive* a, ostrel_dat_header* out) {
  if (out == nullptr) return;
  if (a == nullptr) {
    *out = {};
    return;
  }
  const DatHeader& h = a->db.header();
  *out = {h.magic,         h.block_size,     h.file_size,    h.dataset, h.subset,       h.free_head,
          h.free_tail,     h.free_count,     h.root_offset,  h.new_lru, h.old_lru,      h.use_lru,
          h.master_map_id, h.engine_version, h.game_version, {},        h.version_minor};
  std::memcpy(out->version_string, h.version_string.data(), sizeof out->version_string);
}

uint32_t ostrel_dat_kind(const ostrel_dat_archive* a) {
  return static_cast<std::uint32_t>(a != nullptr ? a->db.dat_kind() : DatKind::Unknown);
}

size_t ostrel_dat_file_count(const ostrel_dat_archive* a) {
  return a != nullptr ? a->by_id.size() : 0;
}

int ostrel_dat_file_at(const ostrel_dat_archive* a, size_t index, ostrel_dat_entry* out) {
  if (a == nullptr || out == nullptr || index >= a->by_id.size()) return OSTREL_DAT_FAILED;
  *out = to_c(a->by_id[index]);
  return OSTREL_DAT_OK;
}

int ostrel_dat_find(const ostrel_dat_archive* a, uint32_t id, ostrel_dat_entry* out,
                    ostrel_dat_error** error) {
  return guarded(error, [&]() -> int {
    if (a == nullptr) return fail_argument(error, "ostrel_dat_find", "archive is NULL");
    if (out == nullptr) return fail_argument(error, "ostrel_dat_find", "out is NULL");
    const auto found = a->db.files().find(id);
    if (found == a->db.files().end()) return fail(error, DatError::not_found(id));
    *out = to_c(found->second);
    return OSTREL_DAT_OK;
  });
}

uint32_t ostrel_dat_file_type(uint32_t id, uint32_t kind) {
  const auto dat_kind = kind <= static_cast<std::uint32_t>(DatKind::Unknown)
                            ? static_cast<DatKind>(kind)
                            : DatKind::Unknown;
  return static_cast<std::uint32_t>(from_id_in_dat(id, dat_kind));
}

}  // extern "C"
