/* The suite's transcripts written through the C API (see transcript.h), and
   the reading helpers the suite's cases share. */
#ifndef OSTREL_DAT_TESTS_C_TRANSCRIPT_H
#define OSTREL_DAT_TESTS_C_TRANSCRIPT_H

#include <stddef.h>
#include <stdint.h>

#include "ostrel_dat/ostrel_dat.h"
#include "text.h"

/* A buffer reused from read to read, grown on OSTREL_DAT_SHORT_BUFFER. */
typedef struct buffer {
  uint8_t* data;
  size_t capacity;
} buffer;

typedef int (*read_function)(const ostrel_dat_archive*, uint32_t, uint8_t*, size_t, size_t*,
                             ostrel_dat_error**);

/* Reads file `id` with `read` (ostrel_dat_read_file or _stored) into `b`,
   asking twice when the buffer is too small, as a C caller would. */
int read_into(read_function read, const ostrel_dat_archive* a, uint32_t id, buffer* b, size_t* size,
              ostrel_dat_error** error);

/* The table's contents as transcript.h hashes them. */
uint64_t table_hash(const ostrel_dat_string_table* t);

/* Opens an archive the given way (transcript_way) and writes what the C API
   gives for everything in it. */
void c_transcript(text* out, int way, const char* path, const uint8_t* bytes, size_t size, int fd);
/* ostrel_dat_check of the archive in `bytes` on `jobs` threads. */
void c_check_transcript(text* out, const uint8_t* bytes, size_t size, unsigned jobs);
/* ostrel_dat_search of the archive in `bytes`. */
void c_search_transcript(text* out, const uint8_t* bytes, size_t size, const char* pattern,
                         uint32_t flags, const uint32_t* types, size_t type_count, unsigned jobs);
/* ostrel_dat_diff of two archives, walked through its accessors. */
void c_diff_transcript(text* out, const uint8_t* old_bytes, size_t old_size,
                       const uint8_t* new_bytes, size_t new_size, int keys, const uint32_t* types,
                       size_t type_count, unsigned jobs);
/* ostrel_dat_string_table_parse of `bytes`. */
void c_parse_transcript(text* out, const uint8_t* bytes, size_t size);

#endif
