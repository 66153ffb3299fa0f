// The C++ side of the C API's suite: reads archives with the C++ library and
// writes what it finds in the suite's transcript format.
#include "oracle.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/decompress.hpp"
#include "ostrel_dat/file_type.hpp"
#if defined(OSTREL_DAT_C_API_ENGINES)
#include "ostrel_dat/ops/archive_check.hpp"
#include "ostrel_dat/ops/archive_diff.hpp"
#include "ostrel_dat/ops/archive_open.hpp"
#include "ostrel_dat/ops/text_search.hpp"
#endif
#include "ostrel_dat/packed_int.hpp"
#include "ostrel_dat/string_table_file.hpp"
#include "support/archive_builder.hpp"
#include "support/hostile_archives.hpp"
#include "support/sample_archive.hpp"
#include "support/string_table_writer.hpp"
#include "tool/tool_archives.hpp"
#include "transcript.h"

using namespace ostrel_dat;

namespace {

// Position written in an error line when the error has no BinReadError. This keeps "no position"
// distinct from a real position 0 in the transcript.
constexpr std::uint64_t kNoPosition = std::numeric_limits<std::uint64_t>::max();

// Appends printf-style output to `out`. A first vsnprintf with a null buffer measures the text.
// The string then grows by that length plus one, because vsnprintf always writes a terminating
// NUL, and that extra byte is removed at the end. The format attribute has the compiler check the
// arguments from position 3 against the format in position 2.
[[gnu::format(printf, 2, 3)]] void appendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // A va_list can be walked only once, so a copy is kept for the second pass, the one that writes.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(length) + 1);
  std::vsnprintf(out.data() + at, static_cast<std::size_t>(length) + 1, format, again);
  va_end(again);
  // Drops the NUL that vsnprintf wrote, so out's size ends at at + length and earlier contents
  // stay untouched.
  out.pop_back();
}

// One error line through T_ERROR: the numeric kind, the position (kNoPosition when there is none)
// and the message.
void append_error(std::string& out, std::uint32_t kind, std::uint64_t position,
                  const std::string& message) {
  appendf(out, T_ERROR, kind, position, message.c_str());
}

// Takes the position from the error's BinReadError when it carries one. Every other error is
// written with kNoPosition.
void append_error(std::string& out, const DatError& error) {
  const BinReadError* bin_read = error.bin_read_error();
  append_error(out, static_cast<std::uint32_t>(error.kind()),
               bin_read != nullptr ? bin_read->position() : kNoPosition, error.message());
}

// Writes the step name, then either the error or the byte count with an FNV hash of the bytes
// started from FNV_OFFSET. Equal lines on both sides thus show equal contents without writing the
// bytes out.
void append_bytes(std::string& out, const char* step,
                  const std::expected<std::vector<std::uint8_t>, DatError>& bytes) {
  out += step;
  if (!bytes) return append_error(out, bytes.error());
  appendf(out, T_BYTES_OK, bytes->size(), fnv_bytes(FNV_OFFSET, bytes->data(), bytes->size()));
}

// Sums up a parsed table in one T_TABLE_OK line: id, language, entry count and a single hash over
// every entry, taken in the order entries_by_key returns them.
void append_table(std::string& out, const StringTable& table) {
  const auto entries = entries_by_key(table);
  std::uint64_t hash = FNV_OFFSET;
  for (const auto& [key, entry] : entries) {
    hash = fnv_u64(hash, key);
    hash = fnv_u64(hash, entry->data_id);
    // The flag is hashed as 0 or 1, so only whether it is set enters the hash.
    hash = fnv_u64(hash, entry->is_var_name_table_worth_packing ? 1 : 0);
    hash = fnv_u64(hash, entry->strings.size());
    for (const std::string_view text : entry->strings) {
      // Each text's length is hashed before its bytes. Texts "ab","c" and "a","bc" therefore give
      // different hashes, although their bytes run together the same way.
      hash = fnv_u64(hash, text.size());
      hash = fnv_bytes(hash, text.data(), text.size());
    }
    // The variable count goes in before the variables, so a variable cannot be mistaken for the
    // start of the next entry.
    hash = fnv_u64(hash, entry->variables.size());
    for (const std::uint32_t variable : entry->variables)
      hash = fnv_u64(hash, variable);
  }
  appendf(out, T_TABLE_OK, table.id, table.language, entries.size(), hash);
}

// A table read from the archive, with the C API's mapping of the three
// steps that can fail onto errors.
void append_table(std::string& out, const DatDatabase& db, std::uint32_t id) {
  // "table" is written first so that both the success line and any of the three error lines follow
  // the same step name.
  out += "table";
  // TrailingBytes::Refuse turns bytes left after the table into a failure, reported through the
  // TrailingBytes step below.
  const auto table = read_string_table(db, id, TrailingBytes::Refuse);
  if (table) return append_table(out, *table);
  const StringTableFileError& failed = table.error();
  switch (failed.step()) {
    case StringTableFileStep::Fetch:
      return append_error(out, *failed.fetch_error());
    case StringTableFileStep::Parse:
      // A parse error is wrapped in a DatError so that it prints with the same kind numbering as
      // every other error.
      return append_error(out, DatError(*failed.parse_error()));
    // This step carries no BinReadError. It is written as a BinRead kind, with the number of bytes
    // the table consumed as its position.
    case StringTableFileStep::TrailingBytes:
      return append_error(out, static_cast<std::uint32_t>(DatErrorKind::BinRead), failed.consumed(),
                          failed.message());
  }
}

// Records everything the library reads from an opened archive. A failed open gives only "open" and
// its error. Otherwise come the header, the kind and file count, and one block per file in id
// order: entry fields, type, find, both byte reads and the table read. Last come the same reads
// for an id the archive lacks, so one text comparison covers every accessor.
std::string transcript(const std::expected<DatDatabase, DatError>& opened) {
  std::string out;
  if (!opened) {
    out += "open";
    append_error(out, opened.error());
    return out;
  }
  const DatDatabase& db = *opened;
  out += T_OPEN_OK;
  const DatHeader& h = db.header();
  // The 16 version bytes are printed as 32 hex digits. Each snprintf of size 3 writes two digits
  // and a NUL, which the next call overwrites; the last NUL ends the string.
  char version[2 * 16 + 1];
  for (std::size_t i = 0; i < 16; ++i)
    std::snprintf(version + 2 * i, 3, "%02x", h.version_string[i]);
  appendf(out, T_HEADER, h.magic, h.block_size, h.file_size, h.dataset, h.subset, h.free_head,
          h.free_tail, h.free_count, h.root_offset, h.new_lru, h.old_lru, h.use_lru,
          h.master_map_id, h.engine_version, h.game_version, version, h.version_minor);
  appendf(out, T_KIND, static_cast<std::uint32_t>(db.dat_kind()), db.files().size());

  // The entries are copied out and sorted by id, so the transcript does not depend on the order in
  // which the file map is iterated.
  std::vector<DatFileEntry> entries;
  for (const auto& [id, entry] : db.files())
    entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const DatFileEntry& a, const DatFileEntry& b) { return a.id < b.id; });
  for (const DatFileEntry& e : entries) {
    appendf(out, T_ENTRY, e.id, e.bit_flags, e.offset, e.size, e.timestamp, e.version,
            static_cast<std::uint32_t>(from_id_in_dat(e.id, db.dat_kind())));
    // Every id taken from files() is a listed file, so the find line is written as a success
    // without a lookup.
    out += T_FIND_OK;
    append_bytes(out, "file", db.get_file(e.id));
    append_bytes(out, "stored", db.get_stored_file(e.id));
    append_table(out, db, e.id);
  }

  // Counts down from 0xFFFFFFFF to the highest id the archive lacks. For example, if 0xFFFFFFFF
  // and 0xFFFFFFFE are both present, missing ends at 0xFFFFFFFD.
  std::uint32_t missing = 0xFFFFFFFF;
  while (db.files().contains(missing))
    --missing;
  appendf(out, T_MISSING, missing);
  // For the missing id, the find line uses a not_found error built here. The three reads after it
  // are recorded as the library returns them.
  out += "find";
  append_error(out, DatError::not_found(missing));
  append_bytes(out, "file", db.get_file(missing));
  append_bytes(out, "stored", db.get_stored_file(missing));
  append_table(out, db, missing);
  return out;
}

// Maps a transcript way to the library opener with the matching read method. Both memory ways open
// the same bytes with open_memory, so the C side's borrowed and copied opens are held to one
// result. An unknown way aborts.
std::expected<DatDatabase, DatError> open_way(int way, const char* path,
                                              std::span<const std::uint8_t> bytes, int fd) {
  switch (way) {
    case WAY_PATH_POSITIONED:
      return DatDatabase::open(path, {.read_method = ReadMethod::PositionedReads});
    case WAY_PATH_MAPPED:
      return DatDatabase::open(path, {.read_method = ReadMethod::MemoryMap});
    case WAY_PATH_MEMORY:
      return DatDatabase::open(path, {.read_method = ReadMethod::Memory});
    case WAY_MEMORY_BORROWED:
    case WAY_MEMORY_COPIED:
      return DatDatabase::open_memory(bytes);
    case WAY_FD_POSITIONED:
      return DatDatabase::open_fd(fd, {.read_method = ReadMethod::PositionedReads});
    case WAY_FD_MAPPED:
      return DatDatabase::open_fd(fd, {.read_method = ReadMethod::MemoryMap});
    default:
      std::abort();
  }
}

// Copies the text and its NUL into a malloc'd buffer that the C caller frees. *length leaves out
// the NUL, and a failed allocation aborts.
char* hand_over(const std::string& text, std::size_t* length) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  if (out == nullptr) std::abort();
  std::memcpy(out, text.c_str(), text.size() + 1);
  *length = text.size();
  return out;
}

std::uint8_t* hand_over(std::span<const std::uint8_t> bytes, std::size_t* size) {
  // Allocates at least one byte, so an empty result still returns a non-NULL pointer for free(),
  // with *size set to 0.
  auto* out = static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(bytes.size(), 1)));
  if (out == nullptr) std::abort();
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  *size = bytes.size();
  return out;
}

}  // namespace

extern "C" {

size_t oracle_hostile_count(void) {
  return fixture::hostile_rows().size();
}

const char* oracle_hostile_name(size_t row) {
  // Rows are numbered from 0 up to oracle_hostile_count() - 1; at() checks the index.
  return fixture::hostile_rows().at(row).name;
}

uint8_t* oracle_hostile_image(size_t row, size_t* size) {
  // Each call starts from a fresh base image and applies only that row's patch, so rows never see
  // one another's changes.
  fixture::BaseImage base;
  fixture::hostile_rows().at(row).patch(base);
  return hand_over(base.image.bytes(), size);
}

uint8_t* oracle_small_image(size_t* size) {
  // Fills one entry spec field by field, so the table below can list entries compactly.
  const auto entry = [](std::uint32_t key, std::uint32_t data_id,
                        std::vector<std::u16string> strings, std::vector<std::uint32_t> variables,
                        std::uint8_t flag) {
    fixture::StringTableEntrySpec out;
    out.key = key;
    out.data_id = data_id;
    out.strings = std::move(strings);
    out.variables = std::move(variables);
    out.flag = flag;
    return out;
  };
  fixture::StringTableSpec table;
  table.id = SMALL_TABLE;
  // Entries are listed out of key order, and key 1 appears twice, so the C side's key order and
  // its choice between the two key-1 entries are tested against the library.
  table.entries = {
      entry(3, 0x30, {u"three"}, {}, 0),
      entry(1, 0x10, {u"first"}, {}, 0),
      entry(
          2, 0x20,
          {std::u16string(u"a\0b", 3), std::u16string{u'x', char16_t{0xD800}, u'y'}, u"\U0001F600"},
          {7, 8}, 2),
      entry(1, 0x11, {u"one", u""}, {9}, 1),
  };
  fixture::StringTableSpec trailing;
  trailing.id = SMALL_TRAILING;
  trailing.entries = {entry(5, 0, {u"five"}, {}, 0)};
  auto trailing_bytes = fixture::encode_string_table(trailing);
  // The cut copy is taken before the extra bytes are added. The trailing table gets three bytes
  // after a complete table, and the cut one loses its last 9 bytes.
  auto cut_bytes = trailing_bytes;
  trailing_bytes.insert(trailing_bytes.end(), {'x', 'y', 'z'});
  cut_bytes.resize(cut_bytes.size() - 9);

  std::vector<std::uint8_t> packed(300);
  // 300 bytes that repeat "abcab", used as the payload of the entry stored with compression.
  for (std::size_t i = 0; i < packed.size(); ++i)
    packed[i] = static_cast<std::uint8_t>("abcab"[i % 5]);
  const auto file = [](std::uint32_t id, std::vector<std::uint8_t> data, bool compress) {
    fixture::FileSpec out;
    out.id = id;
    out.data = std::move(data);
    out.compress = compress;
    return out;
  };
  fixture::ArchiveSpec spec;
  spec.files = {
      file(SMALL_EMPTY, {}, false),
      file(SMALL_DIGITS, {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, false),
      file(SMALL_PACKED, packed, true),
      file(SMALL_TABLE, fixture::encode_string_table(table), false),
      file(SMALL_TRAILING, trailing_bytes, false),
      file(SMALL_CUT, cut_bytes, false),
  };
  // The archive is built from these six file specs, and its bytes are handed to the caller.
  return hand_over(fixture::build_archive(spec).bytes, size);
}

uint8_t* oracle_sample_image(size_t* size) {
  // The sample archive at scale 1, copied into a buffer the caller frees.
  return hand_over(fixture::make_sample_archive(1).archive.bytes, size);
}

#if defined(OSTREL_DAT_C_API_ENGINES)
// The engine's "is this an archive" check, when it finds the file no
// archive at all. The C API opens exactly what the library opens, so every
// other result is the library's; this one keeps the kind and position of
// the library's error (a PathError for a file that is not a regular one)
// and has the check's reason in front of its message.
static std::optional<ops::ArchiveOpenError> not_archive(int way, const char* path,
                                                        std::span<const std::uint8_t> bytes,
                                                        int fd) {
  // Does the same dispatch on the way as open_way, but through the engine's openers, which can
  // refuse a file with a reason.
  auto opened = [&]() -> std::expected<DatDatabase, ops::ArchiveOpenError> {
    switch (way) {
      case WAY_PATH_POSITIONED:
        return ops::open_archive(path, {.read_method = ReadMethod::PositionedReads});
      case WAY_PATH_MAPPED:
        return ops::open_archive(path, {.read_method = ReadMethod::MemoryMap});
      case WAY_PATH_MEMORY:
        return ops::open_archive(path, {.read_method = ReadMethod::Memory});
      case WAY_MEMORY_BORROWED:
      case WAY_MEMORY_COPIED:
        return ops::open_archive_bytes(bytes);
      case WAY_FD_POSITIONED:
        return ops::open_archive_fd(fd, {.read_method = ReadMethod::PositionedReads});
      case WAY_FD_MAPPED:
        return ops::open_archive_fd(fd, {.read_method = ReadMethod::MemoryMap});
      default:
        std::abort();
    }
  }();
  // A success, or any refusal other than NotArchive, yields nullopt. The caller then falls back on
  // the library's own open.
  if (opened || opened.error().kind() != ops::OpenRefusal::NotArchive) return std::nullopt;
  return std::move(opened.error());
}

// Writes "open" and an error line with the kind and position of the library's error, but with the
// refusal's own message.
static void append_refusal(std::string& out, const ops::ArchiveOpenError& refusal) {
  const BinReadError* bin_read = refusal.error().bin_read_error();
  out += "open";
  append_error(out, static_cast<std::uint32_t>(refusal.error().kind()),
               bin_read != nullptr ? bin_read->position() : kNoPosition, refusal.message());
}
#endif

// With the engines built in, a NotArchive refusal reduces the transcript to the one open error
// line. Any other outcome opens the archive again the library's way and records it in full, so in
// that case the file is opened twice.
char* oracle_transcript(int way, const char* path, const uint8_t* bytes, size_t size, int fd,
                        size_t* length) {
#if defined(OSTREL_DAT_C_API_ENGINES)
  if (const auto refusal = not_archive(way, path, std::span(bytes, size), fd)) {
    std::string out;
    append_refusal(out, *refusal);
    return hand_over(out, length);
  }
#endif
  return hand_over(transcript(open_way(way, path, std::span(bytes, size), fd)), length);
}

#if defined(OSTREL_DAT_C_API_ENGINES)
// The archive in `bytes` as ostrel_dat_open_memory opens it; when it does
// not, "open" and the error go to `out`.
static std::optional<DatDatabase> open_memory_as_c(std::span<const std::uint8_t> bytes,
                                                   std::string& out) {
  // The path and descriptor go unused for a memory way, hence nullptr and -1.
  if (const auto refusal = not_archive(WAY_MEMORY_BORROWED, nullptr, bytes, -1)) {
    append_refusal(out, *refusal);
    return std::nullopt;
  }
  // Reached only when the engine did not refuse. The bytes are opened again by the library, and
  // its error, if any, is what the C side is held to.
  auto db = DatDatabase::open_memory(bytes);
  if (!db) {
    out += "open";
    append_error(out, db.error());
    return std::nullopt;
  }
  return std::move(*db);
}
#endif

// StringTable::read is used straight from a cursor, so bytes after the table are not refused. On
// success, the consumed count is written before the table line, and trailing bytes show up in that
// count.
char* oracle_parse_transcript(const uint8_t* bytes, size_t size, size_t* length) {
  std::string out;
  ByteCursor cursor(std::span(bytes, size));
  const auto table = StringTable::read(cursor);
  if (table) {
    appendf(out, T_CONSUMED, cursor.position());
    out += "table";
    append_table(out, *table);
  } else {
    out += "table";
    // The parse error is wrapped in a DatError, as in append_table, so both paths number kinds the
    // same way.
    append_error(out, DatError(table.error()));
  }
  return hand_over(out, length);
}

// Without the engines, this returns an empty transcript. With them, it gives the open error or one
// line per problem and then the summary.
char* oracle_check_transcript(const uint8_t* bytes, size_t size, unsigned jobs, size_t* length) {
  std::string out;
#if defined(OSTREL_DAT_C_API_ENGINES)
  const auto db = open_memory_as_c(std::span(bytes, size), out);
  if (!db) return hand_over(out, length);
  ops::CheckOptions options;
  options.jobs = jobs;
  const ops::ArchiveCheck check = ops::check_archive(*db, options);
  for (const ops::CheckProblem& p : check.problems) {
    // The optional id is written as a presence flag followed by its value, with 0 when absent. An
    // absent id and id 0 thus stay distinct.
    appendf(out, T_PROBLEM, static_cast<std::uint32_t>(p.kind), p.id ? 1U : 0U, p.id.value_or(0),
            p.message.c_str());
  }
  const ops::CheckSummary& s = check.summary;
  // Each count is widened to uint64_t so that it matches the format's fixed width, whatever the
  // summary fields' own types are.
  appendf(out, T_CHECKED, std::uint64_t{s.files}, std::uint64_t{s.compressed},
          std::uint64_t{s.string_tables}, std::uint64_t{s.header.size()}, std::uint64_t{s.problems},
          std::uint64_t{s.files_with_problems});
#else
  (void)bytes;
  (void)size;
  (void)jobs;
#endif
  return hand_over(out, length);
}

char* oracle_search_transcript(const uint8_t* bytes, size_t size, const char* pattern,
                               uint32_t flags, const uint32_t* types, size_t type_count,
                               unsigned jobs, size_t* length) {
  std::string out;
#if defined(OSTREL_DAT_C_API_ENGINES)
  const auto db = open_memory_as_c(std::span(bytes, size), out);
  if (!db) return hand_over(out, length);
  ops::SearchOptions options;
  options.pattern = pattern;
  // Bit 1 sets ignore_case, bit 2 fixed_strings and bit 4 whole_words. For example, flags 5
  // ignores case and matches whole words as a regular expression.
  options.ignore_case = (flags & 1) != 0;
  options.fixed_strings = (flags & 2) != 0;
  options.whole_words = (flags & 4) != 0;
  for (std::size_t i = 0; i < type_count; ++i)
    options.types.push_back(static_cast<DatFileType>(types[i]));
  // A pattern that fails to compile gives a "search" error of Other kind and ends the transcript,
  // with no summary line.
  auto compiled = ops::CompiledSearch::compile(options);
  if (!compiled) {
    out += "search";
    append_error(out, DatError::other(compiled.error()));
    return hand_over(out, length);
  }
  const ops::SearchSummary summary =
      ops::search_archive(*db, *compiled, jobs, [&](const ops::SearchHit& hit) {
        appendf(out, T_HIT, hit.file, static_cast<std::uint32_t>(hit.type), hit.in_text ? 1U : 0U,
                hit.key, hit.variant, hit.offset, hit.text.size(),
                fnv_bytes(FNV_OFFSET, hit.text.data(), hit.text.size()));
        for (const auto& match : hit.matches)
          appendf(out, T_MATCH, match.begin, match.end);
        out += '\n';
        return true;
      });
  // The summary holds the hit total and the number of problems; the problems themselves are not
  // written.
  appendf(out, T_SEARCHED, std::uint64_t{summary.hits}, std::uint64_t{summary.problems.size()});
#else
  (void)bytes;
  (void)size;
  (void)pattern;
  (void)flags;
  (void)types;
  (void)type_count;
  (void)jobs;
#endif
  return hand_over(out, length);
}

uint8_t* oracle_diff_old_image(size_t* size) {
  // The old archive of the tool's diff test pair, built fresh on each call.
  return hand_over(fixture::build_archive(tool_test::diff_old_spec()).bytes, size);
}

uint8_t* oracle_diff_new_image(size_t* size) {
  return hand_over(fixture::build_archive(tool_test::diff_new_spec()).bytes, size);
}

#if defined(OSTREL_DAT_C_API_ENGINES)
namespace {

// An absent side prints T_DIFF_ABSENT, so a file added or removed still has two side fields.
void append_side(std::string& out, const std::optional<ops::FileSide>& side) {
  if (!side) {
    out += T_DIFF_ABSENT;
    return;
  }
  const DatFileEntry& e = side->entry;
  appendf(out, T_DIFF_SIDE, e.bit_flags, e.id, e.offset, e.size, e.timestamp, e.version, side->size,
          side->hash);
}

// Unlike append_table's hash, this one leaves out the two counts. They are written as fields of
// the line instead.
void append_string(std::string& out, const std::optional<StringTableString>& entry) {
  if (!entry) {
    out += T_DIFF_ABSENT;
    return;
  }
  std::uint64_t hash = FNV_OFFSET;
  for (const std::string_view text : entry->strings) {
    hash = fnv_u64(hash, text.size());
    hash = fnv_bytes(hash, text.data(), text.size());
  }
  for (const std::uint32_t variable : entry->variables)
    hash = fnv_u64(hash, variable);
  appendf(out, T_DIFF_STRING, entry->data_id, entry->is_var_name_table_worth_packing ? 1 : 0,
          entry->strings.size(), entry->variables.size(), hash);
}

}  // namespace
#endif

// Both archives go through open_memory_as_c. The first that fails ends the transcript with its
// open error, so if the new archive fails, only its error appears.
char* oracle_diff_transcript(const uint8_t* old_bytes, size_t old_size, const uint8_t* new_bytes,
                             size_t new_size, int keys, const uint32_t* types, size_t type_count,
                             unsigned jobs, size_t* length) {
  std::string out;
#if defined(OSTREL_DAT_C_API_ENGINES)
  const auto old_db = open_memory_as_c(std::span(old_bytes, old_size), out);
  if (!old_db) return hand_over(out, length);
  const auto new_db = open_memory_as_c(std::span(new_bytes, new_size), out);
  if (!new_db) return hand_over(out, length);
  ops::DiffOptions options;
  for (std::size_t i = 0; i < type_count; ++i)
    options.types.push_back(static_cast<DatFileType>(types[i]));
  options.keys = keys != 0;
  options.jobs = jobs;
  const ops::ArchiveDiff diff = ops::diff_archives(*old_db, *new_db, options);
  for (const ops::FileDiff& file : diff.files) {
    std::string fields;
    for (const std::string_view field : file.fields)
      fields.append(fields.empty() ? "" : ",").append(field);
    appendf(out, T_DIFF_FILE, file.id, static_cast<std::uint32_t>(file.type),
            static_cast<std::uint32_t>(file.change), fields.empty() ? "-" : fields.c_str());
    append_side(out, file.old_file);
    append_side(out, file.new_file);
    out += '\n';
  }
  for (const ops::KeyDiff& key : diff.keys) {
    // One line per changed key, with both sides' entries; each missing side is written as absent.
    appendf(out, T_DIFF_KEY, key.table, key.key, static_cast<std::uint32_t>(key.change));
    append_string(out, key.old_entry);
    append_string(out, key.new_entry);
    out += '\n';
  }
  for (const ops::DiffProblem& p : diff.problems) {
    appendf(out, T_DIFF_PROBLEM, p.id, p.in_new ? 1U : 0U, static_cast<std::uint32_t>(p.kind),
            p.message.c_str());
  }
  // The counts at the end let the C side confirm that it walked the same number of files, keys and
  // problems.
  appendf(out, T_DIFFED, diff.files.size(), diff.keys.size(), diff.problems.size());
#else
  (void)old_bytes;
  (void)old_size;
  (void)new_bytes;
  (void)new_size;
  (void)keys;
  (void)types;
  (void)type_count;
  (void)jobs;
#endif
  return hand_over(out, length);
}

uint32_t oracle_file_type(uint32_t id, uint32_t kind) {
  // The kind is cast straight to DatKind; oracle.h documents kinds 0 to 3.
  return static_cast<std::uint32_t>(from_id_in_dat(id, static_cast<DatKind>(kind)));
}

// On failure, this returns 1 with the error's position and leaves value and consumed untouched. On
// success, it returns 0 with the value and the number of bytes read.
int oracle_read_compressed_u32(const uint8_t* bytes, size_t size, uint32_t* value, size_t* consumed,
                               uint64_t* error_position) {
  ByteCursor cursor(std::span(bytes, size));
  const auto read = read_compressed_u32(cursor);
  if (!read) {
    *error_position = read.error().position();
    return 1;
  }
  *value = *read;
  *consumed = cursor.position();
  return 0;
}

uint8_t* oracle_decompress(const uint8_t* bytes, size_t size, size_t* out_size) {
  // hand_over's one-byte minimum keeps the result non-NULL even when the output is empty.
  return hand_over(decompress_lrs(std::span(bytes, size)), out_size);
}

}  // extern "C"
