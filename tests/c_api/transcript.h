/* The transcript of reading an archive: one line per fact, written once
   through the C API (c_transcript.c) and once through the C++ library
   (oracle.cpp) with the same formats, so that the suite compares the two
   byte for byte. Valid C and C++. */
#ifndef OSTREL_DAT_TESTS_TRANSCRIPT_H
#define OSTREL_DAT_TESTS_TRANSCRIPT_H

#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>

/* How an archive is opened: by path with each read method, from memory
   (borrowed or copied), or from a descriptor. */
enum transcript_way {
  WAY_PATH_POSITIONED,
  WAY_PATH_MAPPED,
  WAY_PATH_MEMORY,
  WAY_MEMORY_BORROWED,
  WAY_MEMORY_COPIED,
  WAY_FD_POSITIONED,
  WAY_FD_MAPPED,
  WAY_COUNT
};

/* An error: kind, position, message. Follows the step's name. */
#define T_ERROR " error %" PRIu32 " %" PRIu64 " %s\n"
#define T_OPEN_OK "open ok\n"
#define T_HEADER                                                                                  \
  "header %08" PRIX32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %" PRIu32 " %08" PRIX32 " %08" PRIX32 \
  " %" PRIu32 " %08" PRIX32 " %08" PRIX32 " %08" PRIX32 " %08" PRIX32 " %08" PRIX32 " %" PRIu32   \
  " %" PRIu32 " %s %" PRIu32 "\n"
#define T_KIND "kind %" PRIu32 " files %zu\n"
#define T_ENTRY                                                                               \
  "entry %08" PRIX32 " flags %" PRIX32 " offset %08" PRIX32 " size %" PRIu32 " time %" PRIu32 \
  " version %" PRIu32 " type %" PRIX32 "\n"
#define T_FIND_OK "find ok\n"
/* A file's bytes: their count and hash. */
#define T_BYTES_OK " ok %zu %016" PRIx64 "\n"
#define T_TABLE_OK " ok id %08" PRIX32 " language %" PRIu32 " entries %zu hash %016" PRIx64 "\n"
#define T_MISSING "missing %08" PRIX32 "\n"
#define T_CONSUMED "consumed %zu\n"

/* The check: each problem (kind, whether it names a file, the file, the
   message), then the summary. */
#define T_PROBLEM "problem %" PRIu32 " %" PRIu32 " %08" PRIX32 " %s\n"
#define T_CHECKED                                                                 \
  "checked %" PRIu64 " compressed %" PRIu64 " tables %" PRIu64 " header %" PRIu64 \
  " problems %" PRIu64 " in %" PRIu64 "\n"

/* The search: each hit, its matches (T_MATCH each, then a newline), then the
   summary. */
#define T_HIT                                                                              \
  "hit %08" PRIX32 " type %" PRIX32 " text %" PRIu32 " key %08" PRIX32 " variant %" PRIu32 \
  " offset %" PRIu64 " length %zu hash %016" PRIx64 " matches"
#define T_MATCH " %zu-%zu"
#define T_SEARCHED "searched hits %" PRIu64 " problems %" PRIu64 "\n"

/* The diff: each file that differs (the entry fields that differ by name,
   comma-separated, or "-"), then its old and new side; each key, then its
   sides; each file that could not be compared; then the counts. A side is
   T_DIFF_ABSENT or its details; a key's texts and variables go into its
   hash as a table entry's do. */
#define T_DIFF_FILE "file %08" PRIX32 " type %" PRIX32 " change %" PRIu32 " fields %s"
#define T_DIFF_SIDE                                                                            \
  " | flags %" PRIX32 " id %08" PRIX32 " offset %08" PRIX32 " size %" PRIu32 " time %" PRIu32 \
  " version %" PRIu32 " expanded %" PRIu64 " hash %016" PRIx64
#define T_DIFF_KEY "key %08" PRIX32 "/%08" PRIX32 " change %" PRIu32
#define T_DIFF_STRING " | data %08" PRIX32 " flag %d texts %zu variables %zu hash %016" PRIx64
#define T_DIFF_ABSENT " | -"
#define T_DIFF_PROBLEM "unsettled %08" PRIX32 " new %" PRIu32 " kind %" PRIu32 " %s\n"
#define T_DIFFED "diffed files %zu keys %zu problems %zu\n"

/* FNV-1a, 64 bits: enough to tell two byte strings apart in a test. */
#define FNV_OFFSET UINT64_C(0xcbf29ce484222325)

static inline uint64_t fnv_bytes(uint64_t hash, const void* data, size_t size) {
  const unsigned char* p = (const unsigned char*)data;
  for (size_t i = 0; i < size; ++i)
    hash = (hash ^ p[i]) * UINT64_C(0x100000001b3);
  return hash;
}
static inline uint64_t fnv_u64(uint64_t hash, uint64_t value) {
  return fnv_bytes(hash, &value, sizeof value);
}

/* A table's contents, entry by entry in ascending key order, go into its
   hash as: key, data id, flag, text count, each text's length and bytes,
   variable count, each variable; every number as a uint64_t. */

/* The id of the NotFound lines: the highest id not in the directory. */

#endif
