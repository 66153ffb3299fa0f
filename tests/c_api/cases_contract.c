/* The suite's cases held to the contract of ostrel_dat.h: buffers, texts,
   bytes after a table, accessors, descriptors, bad arguments and threads. */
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
#include "suite.h"
#include "transcript.h"

ostrel_dat_archive* open_small(void) {
  size_t size = 0;
  uint8_t* image = oracle_small_image(&size);
  ostrel_dat_archive* a = NULL;
  if (ostrel_dat_open_memory(image, size, 1, &a, NULL) != OSTREL_DAT_OK) abort();
  free(image);
  return a;
}

void case_buffers(void) {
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

void case_texts(void) {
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
void case_trailing_bytes(void) {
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
void case_archive_details(void) {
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
void case_descriptor_closed_at_once(void) {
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

void case_bad_arguments(void) {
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

void case_threads(void) {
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

#if defined(OSTREL_DAT_C_API_ENGINES)
static int stop_at_first(const ostrel_dat_check_problem* problem, void* calls) {
  (void)problem;
  ++*(int*)calls;
  return 1;
}
#endif

/* A callback that stops the check at the first problem is called once; no
   callback and no summary are allowed. */
void case_check_stops(void) {
#if defined(OSTREL_DAT_C_API_ENGINES)
  ostrel_dat_archive* a = open_small();
  int calls = 0;
  ostrel_dat_check_summary s;
  CHECK(ostrel_dat_check(a, 2, stop_at_first, &calls, &s, NULL) == OSTREL_DAT_OK);
  CHECK(calls == 1 && s.stopped == 1);
  CHECK(ostrel_dat_check(a, 0, NULL, NULL, &s, NULL) == OSTREL_DAT_OK);
  CHECK(s.stopped == 0 && s.files == 6 && s.problems >= 2 && s.files_with_problems >= 2);
  CHECK(ostrel_dat_check(a, 1, NULL, NULL, NULL, NULL) == OSTREL_DAT_OK);
  ostrel_dat_close(a);
#endif
}

void case_diff_indexes(void) {
#if defined(OSTREL_DAT_C_API_ENGINES)
  /* The tool's pair: a removed key has no new side, and every index past
     the end gives nothing. */
  size_t old_size = 0, new_size = 0;
  uint8_t* old_image = oracle_diff_old_image(&old_size);
  uint8_t* new_image = oracle_diff_new_image(&new_size);
  ostrel_dat_archive* old_archive = NULL;
  ostrel_dat_archive* new_archive = NULL;
  CHECK(ostrel_dat_open_memory(old_image, old_size, 0, &old_archive, NULL) == OSTREL_DAT_OK);
  CHECK(ostrel_dat_open_memory(new_image, new_size, 0, &new_archive, NULL) == OSTREL_DAT_OK);
  ostrel_dat_diff_result* d = NULL;
  CHECK(ostrel_dat_diff(old_archive, new_archive, NULL, 0, 0, 0, &d, NULL) == OSTREL_DAT_OK);
  const size_t files = ostrel_dat_diff_file_count(d);
  const size_t keys = ostrel_dat_diff_key_count(d);
  CHECK(files > 0 && keys > 0 && ostrel_dat_diff_problem_count(d) == 0);

  ostrel_dat_diff_key k;
  size_t removed = keys;
  for (size_t i = 0; i < keys; ++i) {
    CHECK(ostrel_dat_diff_key_at(d, i, &k) == OSTREL_DAT_OK);
    if (k.change == OSTREL_DAT_DIFF_REMOVED && removed == keys) removed = i;
  }
  CHECK(removed < keys);
  CHECK(ostrel_dat_diff_key_at(d, removed, &k) == OSTREL_DAT_OK);
  CHECK(k.old_entry.present && !k.new_entry.present && k.old_entry.text_count == 1);
  size_t length = 7;
  const char* gone = ostrel_dat_diff_key_text(d, removed, 0, 0, &length);
  CHECK(gone != NULL && length == 4 && strcmp(gone, "Gone") == 0);
  length = 7;
  CHECK(ostrel_dat_diff_key_text(d, removed, 1, 0, &length) == NULL && length == 0);
  CHECK(ostrel_dat_diff_key_text(d, removed, 0, 1, &length) == NULL && length == 0);
  CHECK(ostrel_dat_diff_key_text(d, keys, 0, 0, NULL) == NULL);
  CHECK(ostrel_dat_diff_key_variable(d, removed, 0, 0) == 0);
  CHECK(ostrel_dat_diff_key_variable(d, keys, 0, 0) == 0);

  ostrel_dat_diff_file f;
  ostrel_dat_diff_problem p;
  CHECK(ostrel_dat_diff_file_at(d, files, &f) == OSTREL_DAT_FAILED);
  CHECK(ostrel_dat_diff_file_at(d, 0, NULL) == OSTREL_DAT_FAILED);
  CHECK(ostrel_dat_diff_key_at(d, SIZE_MAX, &k) == OSTREL_DAT_FAILED);
  CHECK(ostrel_dat_diff_problem_at(d, 0, &p) == OSTREL_DAT_FAILED);
  ostrel_dat_diff_free(d);

  CHECK(ostrel_dat_diff_file_count(NULL) == 0 && ostrel_dat_diff_key_count(NULL) == 0 &&
        ostrel_dat_diff_problem_count(NULL) == 0);
  CHECK(ostrel_dat_diff_key_at(NULL, 0, &k) == OSTREL_DAT_FAILED);
  CHECK(ostrel_dat_diff_key_text(NULL, 0, 0, 0, NULL) == NULL);
  ostrel_dat_diff_free(NULL);
  ostrel_dat_close(old_archive);
  ostrel_dat_close(new_archive);
  free(old_image);
  free(new_image);
#endif
}
