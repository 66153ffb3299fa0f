/* The C API's suite, in C: one table of cases, each held either to the C++
   library's results (through the oracle, see oracle.h) or to the contract in
   ostrel_dat.h. `c_api_suite [name-part]` runs the cases whose name holds the
   given text; without one, every case. */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "bad_arguments.h"
#include "c_transcript.h"
#include "check.h"
#include "oracle.h"
#include "transcript.h"

int check_failures = 0;

/* ---- Scratch files ------------------------------------------------------ */

static char scratch_dir[] = "/tmp/ostrel_dat_c_api.XXXXXX";

static const char* scratch_path(const char* name) {
  static char path[256];
  snprintf(path, sizeof path, "%s/%s", scratch_dir, name);
  return path;
}

static const char* write_scratch(const char* name, const uint8_t* bytes, size_t size) {
  const char* path = scratch_path(name);
  FILE* f = fopen(path, "wb");
  if (f == NULL || fwrite(bytes, 1, size, f) != size || fclose(f) != 0) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(2);
  }
  return path;
}

/* ---- Transcripts against the oracle ------------------------------------- */

static const char* const way_names[WAY_COUNT] = {"path, positioned reads",
                                                 "path, mapped",
                                                 "path, read into memory",
                                                 "memory, borrowed",
                                                 "memory, copied",
                                                 "fd, positioned reads",
                                                 "fd, mapped"};

/* Shows the first line where the two transcripts part. */
static void report_difference(const char* what, const char* c, const char* cpp) {
  size_t line_start = 0;
  size_t i = 0;
  while (c[i] != '\0' && c[i] == cpp[i]) {
    if (c[i] == '\n') line_start = i + 1;
    ++i;
  }
  const char* c_end = strchr(c + line_start, '\n');
  const char* cpp_end = strchr(cpp + line_start, '\n');
  fprintf(stderr, "  %s: the C API and C++ part at byte %zu\n    C:   %.*s\n    C++: %.*s\n", what,
          i, c_end ? (int)(c_end - c - line_start) : (int)strlen(c + line_start), c + line_start,
          cpp_end ? (int)(cpp_end - cpp - line_start) : (int)strlen(cpp + line_start),
          cpp + line_start);
}

/* Reads an archive one way through both, and compares. `path` may name no
   file (then the descriptor ways get -1), `bytes` may be NULL (then the
   memory ways are skipped). */
static void compare_way(const char* name, int way, const char* path, const uint8_t* bytes,
                        size_t size) {
  if ((way == WAY_MEMORY_BORROWED || way == WAY_MEMORY_COPIED) && bytes == NULL) return;
  int fd = -1;
  if (way == WAY_FD_POSITIONED || way == WAY_FD_MAPPED) {
    fd = open(path, O_RDONLY | O_CLOEXEC);
    /* Reads start at offset 0 whatever the descriptor's position. */
    if (fd >= 0) lseek(fd, 0, SEEK_END);
  }
  size_t expected_length = 0;
  char* expected = oracle_transcript(way, path, bytes, size, fd, &expected_length);
  text got = {0};
  c_transcript(&got, way, path, bytes, size, fd);
  if (fd >= 0) close(fd);
  char what[256];
  snprintf(what, sizeof what, "%s (%s)", name, way_names[way]);
  if (got.length != expected_length || memcmp(got.data, expected, expected_length) != 0) {
    ++check_failures;
    report_difference(what, got.data, expected);
  }
  free(expected);
  text_free(&got);
}

static void compare_every_way(const char* name, const char* path, const uint8_t* bytes,
                              size_t size) {
  for (int way = 0; way < WAY_COUNT; ++way)
    compare_way(name, way, path, bytes, size);
}

static void case_hostile_archives(void) {
  for (size_t row = 0; row < oracle_hostile_count(); ++row) {
    size_t size = 0;
    uint8_t* image = oracle_hostile_image(row, &size);
    const char* path = write_scratch("hostile.dat", image, size);
    compare_every_way(oracle_hostile_name(row), path, image, size);
    free(image);
  }
}

static void case_small_archive(void) {
  size_t size = 0;
  uint8_t* image = oracle_small_image(&size);
  compare_every_way("small archive", write_scratch("small.dat", image, size), image, size);
  free(image);
}

static void case_sample(void) {
  size_t size = 0;
  uint8_t* image = oracle_sample_image(&size);
  const char* path = write_scratch("sample.dat", image, size);
  const int ways[] = {WAY_PATH_POSITIONED, WAY_MEMORY_COPIED, WAY_FD_MAPPED};
  for (size_t i = 0; i < sizeof ways / sizeof ways[0]; ++i)
    compare_way("sample", ways[i], path, image, size);
  free(image);
}

/* Files that are no archive: the errors of opening, as C++ gives them. */
static void case_not_archives(void) {
  const uint8_t header_cut[330] = {0};
  compare_every_way("empty file", write_scratch("empty.dat", header_cut, 0), header_cut, 0);
  compare_every_way("header cut short", write_scratch("cut.dat", header_cut, sizeof header_cut),
                    header_cut, sizeof header_cut);
  compare_every_way("missing file", scratch_path("missing.dat"), NULL, 0);
  compare_every_way("a directory", scratch_dir, NULL, 0);

  /* A descriptor that is not open is named as the C++ library names it. */
  ostrel_dat_archive* a = NULL;
  ostrel_dat_error* e = NULL;
  CHECK(ostrel_dat_open_fd(-1, OSTREL_DAT_READ_POSITIONED, &a, &e) == OSTREL_DAT_FAILED);
  CHECK(a == NULL);
  CHECK(ostrel_dat_error_kind(e) == OSTREL_DAT_ERROR_PATH_ERROR);
  CHECK(strstr(ostrel_dat_error_message(e), "/dev/fd/-1") != NULL);
  CHECK(ostrel_dat_error_position(e) == UINT64_MAX);
  ostrel_dat_error_free(e);
}

/* ---- The contract's details --------------------------------------------- */

static ostrel_dat_archive* open_small(void) {
  size_t size = 0;
  uint8_t* image = oracle_small_image(&size);
  ostrel_dat_archive* a = NULL;
  if (ostrel_dat_open_memory(image, size, 1, &a, NULL) != OSTREL_DAT_OK) abort();
  free(image);
  return a;
}

static void case_buffers(void) {
  ostrel_dat_archive* a = open_small();
  ostrel_dat_error* e = NULL;
  uint8_t buf[16];
  size_t size = 12345;

  /* Asking for the size, a buffer one byte short, one exactly right and one
     larger: the bytes land only when they all fit, and nothing else moves. */
  CHECK(ostrel_dat_read_file(a, SMALL_DIGITS, NULL, 0, &size, &e) == OSTREL_DAT_SHORT_BUFFER);
  CHECK(size == 10 && e == NULL);
  memset(buf, 0xEE, sizeof buf);
  CHECK(ostrel_dat_read_file(a, SMALL_DIGITS, buf, 9, &size, &e) == OSTREL_DAT_SHORT_BUFFER);
  CHECK(size == 10 && buf[0] == 0xEE && buf[8] == 0xEE);
  CHECK(ostrel_dat_read_file(a, SMALL_DIGITS, buf, 10, &size, &e) == OSTREL_DAT_OK);
  CHECK(size == 10 && memcmp(buf, "0123456789", 10) == 0);
  memset(buf, 0xEE, sizeof buf);
  CHECK(ostrel_dat_read_stored(a, SMALL_DIGITS, buf, sizeof buf, &size, &e) == OSTREL_DAT_OK);
  CHECK(size == 10 && memcmp(buf, "0123456789", 10) == 0 && buf[10] == 0xEE);

  /* An empty file needs no buffer at all. */
  size = 99;
  CHECK(ostrel_dat_read_file(a, SMALL_EMPTY, NULL, 0, &size, &e) == OSTREL_DAT_OK);
  CHECK(size == 0);
  CHECK(ostrel_dat_read_stored(a, SMALL_EMPTY, NULL, 0, &size, &e) == OSTREL_DAT_OK);
  CHECK(size == 0 && e == NULL);

  /* A compressed file: the stored bytes expand to the file's bytes through
     the C API's own expansion, whose bound holds them. */
  buffer stored = {0}, expanded = {0};
  size_t stored_size = 0, expanded_size = 0;
  CHECK(read_into(ostrel_dat_read_stored, a, SMALL_PACKED, &stored, &stored_size, &e) ==
        OSTREL_DAT_OK);
  CHECK(read_into(ostrel_dat_read_file, a, SMALL_PACKED, &expanded, &expanded_size, &e) ==
        OSTREL_DAT_OK);
  CHECK(stored_size < expanded_size && expanded_size == 300);
  CHECK(ostrel_dat_decompress_lrs_bound(stored.data, stored_size) >= expanded_size);
  uint8_t out[300];
  size_t out_size = 0;
  CHECK(ostrel_dat_decompress_lrs(stored.data, stored_size, out, 299, &out_size, &e) ==
        OSTREL_DAT_SHORT_BUFFER);
  CHECK(out_size == 300);
  CHECK(ostrel_dat_decompress_lrs(stored.data, stored_size, out, sizeof out, &out_size, &e) ==
        OSTREL_DAT_OK);
  CHECK(out_size == 300 && memcmp(out, expanded.data, 300) == 0);
  free(stored.data);
  free(expanded.data);
  ostrel_dat_close(a);
}

static void case_texts(void) {
  ostrel_dat_archive* a = open_small();
  ostrel_dat_string_table* t = NULL;
  ostrel_dat_error* e = NULL;
  REQUIRE(ostrel_dat_string_table_read(a, SMALL_TABLE, &t, &e) == OSTREL_DAT_OK);
  /* Tables outlive their archive. */
  ostrel_dat_close(a);

  CHECK(ostrel_dat_string_table_id(t) == SMALL_TABLE && ostrel_dat_string_table_language(t) == 1);
  REQUIRE(ostrel_dat_string_table_count(t) == 3);
  /* Ascending keys; key 1 keeps the last entry stored for it. */
  const uint32_t keys[] = {1, 2, 3}, data_ids[] = {0x11, 0x20, 0x30};
  const int flags[] = {1, 1, 0};
  for (size_t i = 0; i < 3; ++i) {
    CHECK(ostrel_dat_string_table_key(t, i) == keys[i]);
    CHECK(ostrel_dat_string_table_data_id(t, i) == data_ids[i]);
    CHECK(ostrel_dat_string_table_flag(t, i) == flags[i]);
  }
  size_t length = 99;
  const char* s = ostrel_dat_string_table_variant(t, 0, 1, &length);
  CHECK(s != NULL && length == 0 && s[0] == '\0');
  CHECK(ostrel_dat_string_table_variable_count(t, 0) == 1 &&
        ostrel_dat_string_table_variable(t, 0, 0) == 9);

  /* A NUL inside a text is part of its length; one more follows it. */
  REQUIRE(ostrel_dat_string_table_variant_count(t, 1) == 3);
  s = ostrel_dat_string_table_variant(t, 1, 0, &length);
  CHECK(length == 3 && memcmp(s, "a\0b", 4) == 0);
  s = ostrel_dat_string_table_variant(t, 1, 1, &length);
  CHECK(length == 5 && memcmp(s, "x\xEF\xBF\xBDy", 6) == 0);
  s = ostrel_dat_string_table_variant(t, 1, 2, &length);
  CHECK(length == 4 && memcmp(s, "\xF0\x9F\x98\x80", 5) == 0);
  CHECK(ostrel_dat_string_table_variant(t, 1, 0, NULL) != NULL);
  CHECK(ostrel_dat_string_table_variable(t, 1, 1) == 8);

  /* Indexes out of range, and a NULL table: 0 or NULL, never a read out of
     bounds (ASan watches). */
  length = 99;
  CHECK(ostrel_dat_string_table_variant(t, 1, 3, &length) == NULL && length == 0);
  length = 99;
  CHECK(ostrel_dat_string_table_variant(t, 3, 0, &length) == NULL && length == 0);
  CHECK(ostrel_dat_string_table_variant(t, SIZE_MAX, SIZE_MAX, NULL) == NULL);
  CHECK(ostrel_dat_string_table_variable(t, 1, 2) == 0);
  CHECK(ostrel_dat_string_table_variable(t, 3, 0) == 0);
  CHECK(ostrel_dat_string_table_key(t, 3) == 0 && ostrel_dat_string_table_data_id(t, 3) == 0);
  CHECK(ostrel_dat_string_table_flag(t, 3) == 0);
  CHECK(ostrel_dat_string_table_variant_count(t, 3) == 0);
  CHECK(ostrel_dat_string_table_variable_count(t, 3) == 0);
  CHECK(ostrel_dat_string_table_count(NULL) == 0 && ostrel_dat_string_table_id(NULL) == 0);
  CHECK(ostrel_dat_string_table_variant(NULL, 0, 0, &length) == NULL && length == 0);
  ostrel_dat_string_table_free(t);
  ostrel_dat_string_table_free(NULL);
}

/* Bytes after a table: an error when reading from the archive, the
   consumed count when parsing. */
static void case_trailing_bytes(void) {
  ostrel_dat_archive* a = open_small();
  ostrel_dat_string_table* t = NULL;
  ostrel_dat_error* e = NULL;
  buffer payload = {0};
  size_t size = 0;
  REQUIRE(read_into(ostrel_dat_read_file, a, SMALL_TRAILING, &payload, &size, &e) == OSTREL_DAT_OK);
  CHECK(ostrel_dat_string_table_read(a, SMALL_TRAILING, &t, &e) == OSTREL_DAT_FAILED);
  CHECK(t == NULL);
  CHECK(ostrel_dat_error_kind(e) == OSTREL_DAT_ERROR_BIN_READ);
  CHECK(ostrel_dat_error_position(e) == size - 3);
  CHECK(strstr(ostrel_dat_error_message(e), "2300000") != NULL);
  ostrel_dat_error_free(e);

  size_t consumed = 0;
  CHECK(ostrel_dat_string_table_parse(payload.data, size, &t, &consumed, NULL) == OSTREL_DAT_OK);
  CHECK(consumed == size - 3 && ostrel_dat_string_table_count(t) == 1);
  ostrel_dat_string_table_free(t);
  CHECK(ostrel_dat_string_table_parse(payload.data, size, &t, NULL, NULL) == OSTREL_DAT_OK);
  ostrel_dat_string_table_free(t);
  free(payload.data);
  ostrel_dat_close(a);
}

/* Every prefix of a table parses, or fails at its position, as in C++. */
static void case_table_prefixes(void) {
  ostrel_dat_archive* a = open_small();
  buffer payload = {0};
  size_t size = 0;
  REQUIRE(read_into(ostrel_dat_read_file, a, SMALL_TABLE, &payload, &size, NULL) == OSTREL_DAT_OK);
  for (size_t n = 0; n <= size; ++n) {
    size_t expected_length = 0;
    char* expected = oracle_parse_transcript(payload.data, n, &expected_length);
    text got = {0};
    c_parse_transcript(&got, payload.data, n);
    if (got.length != expected_length || memcmp(got.data, expected, expected_length) != 0) {
      ++check_failures;
      char what[64];
      snprintf(what, sizeof what, "table prefix of %zu bytes", n);
      report_difference(what, got.data, expected);
    }
    free(expected);
    text_free(&got);
  }
  free(payload.data);
  ostrel_dat_close(a);
}

static void case_packed_integers(void) {
  /* 1, 2 and 4 bytes, the largest of each, and bytes after the value. */
  static const uint8_t inputs[][5] = {{0x00},
                                      {0x7F, 0xAA},
                                      {0x80, 0x80},
                                      {0xBF, 0xFF},
                                      {0xC0, 0x00, 0x00, 0x01},
                                      {0xFF, 0xFF, 0xFF, 0xFF, 0x01},
                                      {0x81, 0x02, 0x03}};
  static const size_t sizes[] = {1, 2, 2, 2, 4, 5, 3};
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    /* Each input whole, and every prefix of it. */
    for (size_t n = 0; n <= sizes[i]; ++n) {
      uint32_t want = 0, got = 0;
      size_t want_used = 0, got_used = 0;
      uint64_t want_at = 0;
      ostrel_dat_error* e = NULL;
      const int failed = oracle_read_compressed_u32(inputs[i], n, &want, &want_used, &want_at);
      const int status =
          ostrel_dat_read_compressed_u32(n ? inputs[i] : NULL, n, &got, &got_used, &e);
      if (failed) {
        CHECK(status == OSTREL_DAT_FAILED);
        CHECK(ostrel_dat_error_kind(e) == OSTREL_DAT_ERROR_BIN_READ);
        CHECK(ostrel_dat_error_position(e) == want_at);
      } else {
        CHECK(status == OSTREL_DAT_OK && got == want && got_used == want_used);
      }
      ostrel_dat_error_free(e);
    }
  }
}

static void case_expansion(void) {
  ostrel_dat_archive* a = open_small();
  buffer stored = {0};
  size_t size = 0;
  REQUIRE(read_into(ostrel_dat_read_stored, a, SMALL_PACKED, &stored, &size, NULL) ==
          OSTREL_DAT_OK);
  ostrel_dat_close(a);
  /* Every prefix of a real payload (shorter than 4 bytes: itself; else cut
     token streams), then a payload that declares 4 GiB from a few bytes. */
  static const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 'a', 'b',
                                 'c',  'd',  'e',  'f',  'g',  'h'};
  for (size_t n = 0; n <= size + 1; ++n) {
    const uint8_t* input = n <= size ? stored.data : huge;
    const size_t input_size = n <= size ? n : sizeof huge;
    size_t want_size = 0, got_size = 0;
    uint8_t* want = oracle_decompress(input, input_size, &want_size);
    CHECK(ostrel_dat_decompress_lrs(input, input_size, NULL, 0, &got_size, NULL) ==
          (want_size ? OSTREL_DAT_SHORT_BUFFER : OSTREL_DAT_OK));
    CHECK(got_size == want_size);
    CHECK(ostrel_dat_decompress_lrs_bound(input, input_size) >= want_size);
    uint8_t* got = malloc(want_size + 1);
    CHECK(ostrel_dat_decompress_lrs(input, input_size, got, want_size + 1, &got_size, NULL) ==
          OSTREL_DAT_OK);
    CHECK(got_size == want_size && memcmp(got, want, want_size) == 0);
    free(got);
    free(want);
  }
  free(stored.data);
}

static void case_file_types(void) {
  /* Identifiers across the ranges of every kind, kinds beyond 3 as Unknown. */
  for (uint32_t kind = 0; kind <= 5; ++kind) {
    for (uint64_t id = 0; id <= 0xFFFFFFFFu; id += 0x00FFFFFDu) {
      const uint32_t want = oracle_file_type((uint32_t)id, kind <= 3 ? kind : 3);
      CHECK(ostrel_dat_file_type((uint32_t)id, kind) == want);
    }
  }
  CHECK(ostrel_dat_file_type(SMALL_TABLE, OSTREL_DAT_KIND_LOCAL) == 0x23);
}

static void case_archive_details(void) {
  ostrel_dat_archive* a = open_small();
  ostrel_dat_entry e, first;
  memset(&e, 0xEE, sizeof e);
  const size_t count = ostrel_dat_file_count(a);
  CHECK(count == 6);
  CHECK(ostrel_dat_file_at(a, count, &e) == OSTREL_DAT_FAILED && e.id == 0xEEEEEEEEu);
  CHECK(ostrel_dat_file_at(a, SIZE_MAX, &e) == OSTREL_DAT_FAILED);
  CHECK(ostrel_dat_file_at(a, 0, NULL) == OSTREL_DAT_FAILED);
  CHECK(ostrel_dat_file_at(a, 0, &first) == OSTREL_DAT_OK && first.id == SMALL_EMPTY);
  CHECK(ostrel_dat_kind(a) == OSTREL_DAT_KIND_LOCAL);
  ostrel_dat_close(a);

  /* A NULL archive: zeros and Unknown. */
  ostrel_dat_header h;
  memset(&h, 0xEE, sizeof h);
  ostrel_dat_get_header(NULL, &h);
  CHECK(h.magic == 0 && h.version_minor == 0 && h.version_string[15] == 0);
  ostrel_dat_get_header(NULL, NULL);
  CHECK(ostrel_dat_kind(NULL) == OSTREL_DAT_KIND_UNKNOWN && ostrel_dat_file_count(NULL) == 0);
  CHECK(ostrel_dat_file_at(NULL, 0, &e) == OSTREL_DAT_FAILED);
  ostrel_dat_close(NULL);

  /* The version is the project's. */
  CHECK(strcmp(ostrel_dat_version(), OSTREL_DAT_EXPECTED_VERSION) == 0);
  /* A NULL error reads as Other, without a position. */
  CHECK(ostrel_dat_error_kind(NULL) == OSTREL_DAT_ERROR_OTHER);
  CHECK(strcmp(ostrel_dat_error_message(NULL), "") == 0);
  CHECK(ostrel_dat_error_position(NULL) == UINT64_MAX);
  ostrel_dat_error_free(NULL);
}

/* A descriptor stays the caller's: closing it at once leaves the archive
   readable. */
static void case_descriptor_closed_at_once(void) {
  size_t size = 0;
  uint8_t* image = oracle_small_image(&size);
  const int fd = open(write_scratch("small.dat", image, size), O_RDONLY | O_CLOEXEC);
  REQUIRE(fd >= 0);
  ostrel_dat_archive* a = NULL;
  REQUIRE(ostrel_dat_open_fd(fd, OSTREL_DAT_READ_POSITIONED, &a, NULL) == OSTREL_DAT_OK);
  CHECK(close(fd) == 0);
  uint8_t buf[10];
  size_t got = 0;
  CHECK(ostrel_dat_read_file(a, SMALL_DIGITS, buf, sizeof buf, &got, NULL) == OSTREL_DAT_OK);
  CHECK(got == 10 && memcmp(buf, "0123456789", 10) == 0);
  ostrel_dat_close(a);
  free(image);
}

static void case_bad_arguments(void) {
  ostrel_dat_archive* a = open_small();
  for (size_t i = 0; i < bad_argument_count; ++i) {
    ostrel_dat_error* e = NULL;
    const int status = bad_arguments[i].call(a, &e);
    if (status != OSTREL_DAT_FAILED || ostrel_dat_error_kind(e) != OSTREL_DAT_ERROR_OTHER ||
        ostrel_dat_error_position(e) != UINT64_MAX ||
        strstr(ostrel_dat_error_message(e), bad_arguments[i].function) == NULL) {
      ++check_failures;
      fprintf(stderr, "  %s: status %d, kind %u, message \"%s\"\n", bad_arguments[i].name, status,
              ostrel_dat_error_kind(e), ostrel_dat_error_message(e));
    }
    ostrel_dat_error_free(e);
    /* The same call with no error wanted fails the same way, and leaks
       nothing (LeakSanitizer watches). */
    CHECK(bad_arguments[i].call(a, NULL) == OSTREL_DAT_FAILED);
  }
  ostrel_dat_close(a);
}

/* Four threads read every file and table of one archive at once, each into
   its own buffer, and must see what one thread saw alone. */
typedef struct thread_work {
  const ostrel_dat_archive* archive;
  uint64_t hash;
} thread_work;

static void* read_everything(void* arg) {
  thread_work* work = arg;
  const ostrel_dat_archive* a = work->archive;
  buffer b = {0};
  uint64_t hash = FNV_OFFSET;
  for (size_t i = 0; i < ostrel_dat_file_count(a); ++i) {
    ostrel_dat_entry e;
    if (ostrel_dat_file_at(a, i, &e) != OSTREL_DAT_OK) return NULL;
    size_t size = 0;
    if (read_into(ostrel_dat_read_file, a, e.id, &b, &size, NULL) == OSTREL_DAT_OK)
      hash = fnv_bytes(hash, b.data, size);
    /* Asking for the size first, then reading, as most callers do. */
    if (ostrel_dat_read_stored(a, e.id, NULL, 0, &size, NULL) == OSTREL_DAT_SHORT_BUFFER)
      hash = fnv_u64(hash, size);
    ostrel_dat_string_table* t = NULL;
    if (ostrel_dat_string_table_read(a, e.id, &t, NULL) == OSTREL_DAT_OK) {
      hash = fnv_u64(hash, table_hash(t));
      ostrel_dat_string_table_free(t);
    }
  }
  free(b.data);
  work->hash = hash;
  return NULL;
}

static void case_threads(void) {
  size_t size = 0;
  uint8_t* image = oracle_sample_image(&size);
  const char* path = write_scratch("sample.dat", image, size);
  free(image);
  /* Positioned reads: the way that keeps buffers per thread in the library
     as well as in the C API. */
  ostrel_dat_archive* a = NULL;
  REQUIRE(ostrel_dat_open(path, OSTREL_DAT_READ_POSITIONED, &a, NULL) == OSTREL_DAT_OK);
  thread_work alone = {a, 0};
  read_everything(&alone);
  thread_work works[4];
  pthread_t threads[4];
  for (int i = 0; i < 4; ++i) {
    works[i] = (thread_work){a, 0};
    REQUIRE(pthread_create(&threads[i], NULL, read_everything, &works[i]) == 0);
  }
  for (int i = 0; i < 4; ++i) {
    pthread_join(threads[i], NULL);
    CHECK(works[i].hash == alone.hash);
  }
  ostrel_dat_close(a);
}

/* ---- The table ---------------------------------------------------------- */

static const struct {
  const char* name;
  void (*run)(void);
} cases[] = {
    {"every row of the hostile-archive table reads as in C++, every way", case_hostile_archives},
    {"the small archive reads as in C++, every way", case_small_archive},
    {"the sample archive reads as in C++", case_sample},
    {"files that are no archive fail to open as in C++", case_not_archives},
    {"buffers: size queries, too small, exact, larger, empty files", case_buffers},
    {"texts: key order, last entry kept, NUL inside, indexes out of range", case_texts},
    {"bytes after a table: an error from the archive, counted when parsing", case_trailing_bytes},
    {"every prefix of a table parses as in C++", case_table_prefixes},
    {"packed integers and their prefixes read as in C++", case_packed_integers},
    {"expansion of every prefix of a payload as in C++", case_expansion},
    {"file types as in C++", case_file_types},
    {"archive accessors, NULL handles, the version", case_archive_details},
    {"a descriptor closed right after opening", case_descriptor_closed_at_once},
    {"bad arguments fail with Other", case_bad_arguments},
    {"threads: four read one archive at once", case_threads},
};

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : NULL;
  if (mkdtemp(scratch_dir) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  int ran = 0;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    if (only != NULL && strstr(cases[i].name, only) == NULL) continue;
    const int before = check_failures;
    cases[i].run();
    printf("%s: %s\n", check_failures == before ? "passed" : "FAILED", cases[i].name);
    ++ran;
  }
  const char* names[] = {"hostile.dat", "small.dat", "sample.dat", "empty.dat", "cut.dat"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    unlink(scratch_path(names[i]));
  rmdir(scratch_dir);
  if (ran == 0) {
    fprintf(stderr, "no case matches \"%s\"\n", only ? only : "");
    return 2;
  }
  return check_failures == 0 ? 0 : 1;
}
