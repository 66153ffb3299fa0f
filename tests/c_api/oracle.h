/* The C++ side of the C API's suite: the archives it reads (the hostile
   table and the sample, from the project's archive writers) and what the C++
   library makes of them, as transcripts (transcript.h) and single values.
   Every returned buffer is the caller's, to free with free(). */
#ifndef OSTREL_DAT_TESTS_ORACLE_H
#define OSTREL_DAT_TESTS_ORACLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t oracle_hostile_count(void);
const char* oracle_hostile_name(size_t row);
uint8_t* oracle_hostile_image(size_t row, size_t* size);
/* A small Local archive of the cases the contract singles out. */
#define SMALL_EMPTY 0x06000001u    /* no bytes */
#define SMALL_DIGITS 0x06000002u   /* "0123456789" */
#define SMALL_PACKED 0x06000003u   /* 300 bytes stored compressed */
#define SMALL_TABLE 0x23000001u    /* the table below */
#define SMALL_TRAILING 0x23000002u /* a table of one entry, then "xyz" */
#define SMALL_CUT 0x23000003u      /* a table cut short inside its first text */
/* SMALL_TABLE's entries, stored in the order 3, 1, 2, 1:
     3: data 0x30, texts "three", flag 0
     1: data 0x10, texts "first"            (replaced by the second key 1)
     2: data 0x20, texts "a\0b" (a NUL inside), "x" U+D800 "y" (an unpaired
        surrogate), "\U0001F600"; variables 7, 8; flag 2
     1: data 0x11, texts "one", ""; variables 9; flag 1 */
uint8_t* oracle_small_image(size_t* size);
/* The sample archive at scale 1. */
uint8_t* oracle_sample_image(size_t* size);

/* Opens an archive the given way (transcript_way) from `path`, `bytes` or
   `fd` (which stays the caller's), reads everything and writes what it
   found. NUL-terminated; *length receives its length. */
char* oracle_transcript(int way, const char* path, const uint8_t* bytes, size_t size, int fd,
                        size_t* length);
/* Reads a string table from the start of `bytes`, trailing bytes allowed. */
char* oracle_parse_transcript(const uint8_t* bytes, size_t size, size_t* length);

/* The engine's check of the archive in `bytes` on `jobs` threads: one line
   per problem, then the summary (see T_PROBLEM and T_CHECKED). */
char* oracle_check_transcript(const uint8_t* bytes, size_t size, unsigned jobs, size_t* length);

/* The engine's search of the archive in `bytes` (ostrel_dat_search's flags
   and types): each hit, then the summary, or the pattern's error. */
char* oracle_search_transcript(const uint8_t* bytes, size_t size, const char* pattern,
                               uint32_t flags, const uint32_t* types, size_t type_count,
                               unsigned jobs, size_t* length);

/* Two versions of one archive that differ in every way the diff tells
   apart: the pair the tool's diff tests compare. */
uint8_t* oracle_diff_old_image(size_t* size);
uint8_t* oracle_diff_new_image(size_t* size);
/* The engine's diff of two archives (key by key when `keys`; `types` as
   ostrel_dat_diff takes them): see T_DIFF_FILE and what follows it. */
char* oracle_diff_transcript(const uint8_t* old_bytes, size_t old_size, const uint8_t* new_bytes,
                             size_t new_size, int keys, const uint32_t* types, size_t type_count,
                             unsigned jobs, size_t* length);

/* from_id_in_dat, for kind 0..3. */
uint32_t oracle_file_type(uint32_t id, uint32_t kind);
/* read_compressed_u32: 0 and the value and width, or 1 and the error's
   position. */
int oracle_read_compressed_u32(const uint8_t* bytes, size_t size, uint32_t* value, size_t* consumed,
                               uint64_t* error_position);
/* decompress_lrs; never NULL, even for an empty output. */
uint8_t* oracle_decompress(const uint8_t* bytes, size_t size, size_t* out_size);

#ifdef __cplusplus
}
#endif

#endif
