/* The suite's cases held to the C++ library: transcripts of whole archives
   read every way, and the decoding primitives, compared with the oracle. */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "c_transcript.h"
#include "check.h"
#include "oracle.h"
#include "suite.h"
#include "transcript.h"

/* Indexed by the way number, so its order has to follow the numbering of the WAY_ values. The
   names appear only in the labels of failure reports, such as "small archive (fd, mapped)". */
static const char* const way_names[WAY_COUNT] = {"path, positioned reads",
                                                 "path, mapped",
                                                 "path, read into memory",
                                                 "memory, borrowed",
                                                 "memory, copied",
                                                 "fd, positioned reads",
                                                 "fd, mapped"};

/* Shows the first line where the two transcripts part. */
void report_difference(const char* what, const char* c, const char* cpp) {
  /* Start of the line that holds the first differing byte. For C "ab\ncd" and C++ "ab\nce", the
     loop stops at byte 4 with the line starting at 3, so the report prints "cd" against "ce". */
  size_t line_start = 0;
  size_t i = 0;
  /* Stops at C's terminating NUL or at the first mismatch. A C++ text that ends early mismatches
     at its NUL, so both texts have to be NUL-terminated. */
  while (c[i] != '\0' && c[i] == cpp[i]) {
    if (c[i] == '\n') line_start = i + 1;
    ++i;
  }
  /* When the part where they differ is the last line, there is no newline, and the rest of the
     text is printed through strlen instead. */
  const char* c_end = strchr(c + line_start, '\n');
  const char* cpp_end = strchr(cpp + line_start, '\n');
  /* %.*s takes an int precision, hence the casts of the line lengths. The byte count is the first
     differing offset, not the offset within the line. */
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
  /* A missing file or a directory has no bytes to hand over, so only the path and descriptor ways
     run for them. */
  if ((way == WAY_MEMORY_BORROWED || way == WAY_MEMORY_COPIED) && bytes == NULL) return;
  int fd = -1;
  /* If open fails, fd stays -1, and both sides are given that same -1, so their refusals are
     compared like any other transcript. */
  if (way == WAY_FD_POSITIONED || way == WAY_FD_MAPPED) {
    fd = open(path, O_RDONLY | O_CLOEXEC);
    /* Reads start at offset 0 whatever the descriptor's position. */
    if (fd >= 0) lseek(fd, 0, SEEK_END);
  }
  /* The C++ transcript is made first, then the C one with the same descriptor. Neither is expected
     to depend on where the other left its offset. */
  size_t expected_length = 0;
  char* expected = oracle_transcript(way, path, bytes, size, fd, &expected_length);
  text got = {0};
  c_transcript(&got, way, path, bytes, size, fd);
  /* Closed only after both sides have used it, and only if it was opened. */
  if (fd >= 0) close(fd);
  char what[256];
  /* snprintf truncates a long archive name at 255 characters rather than overrunning the label. */
  snprintf(what, sizeof what, "%s (%s)", name, way_names[way]);
  /* Lengths are compared first, so memcmp only runs over expected_length bytes when both texts are
     that long. */
  if (got.length != expected_length || memcmp(got.data, expected, expected_length) != 0) {
    ++check_failures;
    report_difference(what, got.data, expected);
  }
  free(expected);
  text_free(&got);
}

/* Each of the WAY_COUNT ways in turn. Each way skips itself when its input is absent. */
static void compare_every_way(const char* name, const char* path, const uint8_t* bytes,
                              size_t size) {
  for (int way = 0; way < WAY_COUNT; ++way)
    compare_way(name, way, path, bytes, size);
}

/* Every hostile row reuses the scratch name "hostile.dat", so each image overwrites the previous
   file before it is compared. */
void case_hostile_archives(void) {
  for (size_t row = 0; row < oracle_hostile_count(); ++row) {
    size_t size = 0;
    uint8_t* image = oracle_hostile_image(row, &size);
    /* Written first because the path and descriptor ways read the file, while the memory ways read
       the image directly. */
    const char* path = write_scratch("hostile.dat", image, size);
    compare_every_way(oracle_hostile_name(row), path, image, size);
    free(image);
  }
}

/* The small archive goes through all seven ways. */
void case_small_archive(void) {
  size_t size = 0;
  uint8_t* image = oracle_small_image(&size);
  compare_every_way("small archive", write_scratch("small.dat", image, size), image, size);
  free(image);
}

/* The sample is larger, so it gets only one way per source: a path, memory and a descriptor. */
void case_sample(void) {
  size_t size = 0;
  uint8_t* image = oracle_sample_image(&size);
  const char* path = write_scratch("sample.dat", image, size);
  /* Each of these is a WAY_ index that compare_way also uses to pick the label. */
  const int ways[] = {WAY_PATH_POSITIONED, WAY_MEMORY_COPIED, WAY_FD_MAPPED};
  for (size_t i = 0; i < sizeof ways / sizeof ways[0]; ++i)
    compare_way("sample", ways[i], path, image, size);
  free(image);
}

/* Little-endian store, so 0x00015442 at offset 320 becomes the bytes 42 54 01 00, as the comment
   on the call notes. */
static void put_u32(uint8_t* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + (size_t)i] = (uint8_t)(value >> (8 * i));
}

/* Little-endian load, the inverse of put_u32. It reads four bytes from `at`, so the caller must
   keep at+3 inside the image. */
static uint32_t get_u32(const uint8_t* bytes, size_t at) {
  return (uint32_t)bytes[at] | (uint32_t)bytes[at + 1] << 8 | (uint32_t)bytes[at + 2] << 16 |
         (uint32_t)bytes[at + 3] << 24;
}

#if defined(OSTREL_DAT_C_API_ENGINES)
/* Opening `path` fails with the library's kind and position, and the message
   starts with `message` (and, unless the refusal says "not a .dat archive",
   is the library's alone). */
static void expect_refusal(const char* name, const char* path, uint32_t kind, uint64_t position,
                           const char* message) {
  /* Opened with positioned reads, as the path ways' first variant. */
  ostrel_dat_archive* a = NULL;
  ostrel_dat_error* e = NULL;
  CHECK(ostrel_dat_open(path, OSTREL_DAT_READ_POSITIONED, &a, &e) == OSTREL_DAT_FAILED);
  /* A failed open must leave the archive pointer NULL, not a half-built handle. */
  CHECK(a == NULL);
  /* Taken before the error is freed, since the message belongs to the error. */
  const char* got = ostrel_dat_error_message(e);
  /* strncmp over the expected length checks only a prefix. Anything the library appends after it,
     such as a hex offset, is allowed. */
  if (ostrel_dat_error_kind(e) != kind || ostrel_dat_error_position(e) != position ||
      strncmp(got, message, strlen(message)) != 0) {
    ++check_failures;
    /* %llu needs unsigned long long, hence the casts of the 64-bit positions. */
    fprintf(stderr, "  %s: kind %u, position %llu, \"%s\"\n    expected kind %u, position %llu, "
            "\"%s...\"\n", name, ostrel_dat_error_kind(e),
            (unsigned long long)ostrel_dat_error_position(e), got, kind,
            (unsigned long long)position, message);
  }
  /* Freed on every path, whether or not the checks above passed. */
  ostrel_dat_error_free(e);
}
#endif

/* Files the library refuses, or opens though they look odd: the errors of
   opening, as C++ gives them. */
void case_not_archives(void) {
  /* 330 zero bytes serve twice: with length 0 as an empty file, and whole as a header cut short. */
  const uint8_t header_cut[330] = {0};
  compare_every_way("empty file", write_scratch("empty.dat", header_cut, 0), header_cut, 0);
  compare_every_way("header cut short", write_scratch("cut.dat", header_cut, sizeof header_cut),
                    header_cut, sizeof header_cut);
  /* No file exists, so the path ways fail at open, the descriptor ways get -1, and the memory ways
     are skipped because no bytes are passed. */
  compare_every_way("missing file", scratch_path("missing.dat"), NULL, 0);
  /* A directory opens as a path but has no bytes, so the memory ways are skipped here too. */
  compare_every_way("a directory", scratch_dir, NULL, 0);
  /* The line is 65 characters without its NUL, so tiling it 20 times gives the 1300-byte file that
     the refusal below names. */
  static const char prose[] = "Not an archive, but a page of text long enough to hold a header.\n";
  /* sizeof prose counts the terminating NUL, which the minus one leaves out of the tiling. */
  uint8_t text_file[20 * (sizeof prose - 1)];
  /* i modulo 65 repeats the line from its start for each of the 20 copies. */
  for (size_t i = 0; i < sizeof text_file; ++i)
    text_file[i] = (uint8_t)prose[i % (sizeof prose - 1)];
  /* A copy of the path, because later calls to write_scratch reuse its storage and the refusal
     checks below need this file again. */
  char text_path[256];
  /* "%s" copies the path as it stands, truncated to 255 characters at most. */
  snprintf(text_path, sizeof text_path, "%s", write_scratch("text.dat", text_file, sizeof text_file));
  compare_every_way("a text file", text_path, text_file, sizeof text_file);

  /* Variations of a healthy archive. */
  size_t size = 0;
  /* Changed in place below, one field at a time. Each change is written to its own file before the
     next. */
  uint8_t* image = oracle_small_image(&size);
  /* Cut inside the root node's second block: past the node's size, so that
     the read of that block meets the end of the file. */
  const uint32_t second_block = get_u32(image, get_u32(image, 352));
  /* The cut falls 600 bytes into the block, which, as the comment above says, lies past the node's
     size. */
  const size_t cut = (size_t)second_block + 600;
  /* Guards the arithmetic. A zero offset or a cut past the image would not give a truncated copy
     of the directory. */
  REQUIRE(second_block != 0 && cut < size);
  put_u32(image, 320, 0x00015442); /* magic 42 54 01 00 */
  /* write_scratch's path lives until its next call. */
  char unknown_path[256], short_path[256], cut_path[256], outside_path[256];
  /* Each path is copied because the open and the refusal checks after the last write still need
     all four files. */
  snprintf(unknown_path, sizeof unknown_path, "%s", write_scratch("unknown.dat", image, size));
  /* Only the magic differs from the healthy image here. */
  compare_every_way("a magic of Unknown kind", unknown_path, image, size);
  /* Restores the magic that the text file's refusal names, so the next three files differ from the
     healthy image only in their own change. */
  put_u32(image, 320, 0x00005442);
  /* Only the first 395 bytes are written, and the refusal below expects the read to fail at
     position 380 while parsing version_string. */
  snprintf(short_path, sizeof short_path, "%s", write_scratch("short.dat", image, 395));
  compare_every_way("395 bytes", short_path, image, 395);
  /* The healthy magic with the file ending `cut` bytes in, inside the root node's second block. */
  snprintf(cut_path, sizeof cut_path, "%s", write_scratch("dircut.dat", image, cut));
  compare_every_way("cut inside the directory", cut_path, image, cut);
  /* The root offset now equals the file's size, so the root node starts exactly where the file
     ends. */
  put_u32(image, 352, (uint32_t)size);
  snprintf(outside_path, sizeof outside_path, "%s", write_scratch("outside.dat", image, size));
  compare_every_way("root node at the end of the file", outside_path, image, size);
  /* The image is freed, but the four files written from it stay on disk for the checks below. */
  free(image);

  /* The odd magic still opens. Its kind reads as Unknown while its directory still lists the small
     archive's six files. */
  ostrel_dat_archive* unknown = NULL;
  CHECK(ostrel_dat_open(unknown_path, OSTREL_DAT_READ_POSITIONED, &unknown, NULL) ==
        OSTREL_DAT_OK);
  CHECK(ostrel_dat_kind(unknown) == OSTREL_DAT_KIND_UNKNOWN);
  CHECK(ostrel_dat_file_count(unknown) == 6);
  ostrel_dat_close(unknown);
#if defined(OSTREL_DAT_C_API_ENGINES)
  /* The library's kind and position, with the reason the tool gives in
     front of its message. */
  expect_refusal("395 bytes", short_path, OSTREL_DAT_ERROR_BIN_READ, 380,
                 "not a .dat archive (395 bytes, shorter than the 400-byte header): Binary read "
                 "error: While parsing field 'version_string' in DatHeader");
  /* The offset in this message is printed in hex, so only the text before it is pinned. */
  expect_refusal("root node outside", outside_path, OSTREL_DAT_ERROR_IO, UINT64_MAX,
                 "not a .dat archive (root_offset 0x");
  /* Corruption with no position. The size named in the message, 1300 bytes, is the tiled text
     file's length. */
  expect_refusal("a text file", text_path, OSTREL_DAT_ERROR_CORRUPTION, UINT64_MAX,
                 "not a .dat archive (magic 0x2E726564: not 0x00005442): Corruption detected: "
                 "item of 1716 bytes at offset 0x7420666F is larger than the archive (1300 bytes)");
  /* A .dat archive, damaged: the library's error alone. */
  expect_refusal("cut inside the directory", cut_path, OSTREL_DAT_ERROR_IO, UINT64_MAX,
                 "IO error: unexpected end of file");
  /* The directory's refusal carries no position and names its reason in the message. */
  expect_refusal("a directory", scratch_dir, OSTREL_DAT_ERROR_PATH_ERROR, UINT64_MAX,
                 "not a .dat archive (a directory)");
  /* Refused at once, without waiting for a writer. */
  const char* fifo = scratch_path("fifo");
  /* mkfifo fails if the name already exists, which is why the FIFO is removed after the check. */
  REQUIRE(mkfifo(fifo, 0600) == 0);
  /* Opening a FIFO for reading would block until a writer appeared, so the test only passes if the
     path is refused before that open. */
  expect_refusal("a FIFO", fifo, OSTREL_DAT_ERROR_PATH_ERROR, UINT64_MAX,
                 "not a .dat archive (not a regular file but a FIFO)");
  /* Removed so that the next run's mkfifo can create it again. */
  unlink(fifo);
#endif

  /* A descriptor that is not open is named as the C++ library names it. */
  ostrel_dat_archive* a = NULL;
  ostrel_dat_error* e = NULL;
  /* -1 is never an open descriptor. The message names it as the path /dev/fd/-1, with no position. */
  CHECK(ostrel_dat_open_fd(-1, OSTREL_DAT_READ_POSITIONED, &a, &e) == OSTREL_DAT_FAILED);
  CHECK(a == NULL);
  CHECK(ostrel_dat_error_kind(e) == OSTREL_DAT_ERROR_PATH_ERROR);
  CHECK(strstr(ostrel_dat_error_message(e), "/dev/fd/-1") != NULL);
  CHECK(ostrel_dat_error_position(e) == UINT64_MAX);
  /* The error is freed last, after each field has been read. */
  ostrel_dat_error_free(e);
}

/* Parses every prefix of the table's payload, from 0 bytes up to the whole of it, through both
   libraries, and compares the transcripts. */
void case_table_prefixes(void) {
  ostrel_dat_archive* a = open_small();
  buffer payload = {0};
  size_t size = 0;
  REQUIRE(read_into(ostrel_dat_read_file, a, SMALL_TABLE, &payload, &size, NULL) == OSTREL_DAT_OK);
  /* n runs to size inclusive, so the last round is the whole payload. */
  for (size_t n = 0; n <= size; ++n) {
    size_t expected_length = 0;
    /* The C++ side's transcript of parsing the first n bytes, which records a success or the error
       and its position. */
    char* expected = oracle_parse_transcript(payload.data, n, &expected_length);
    text got = {0};
    c_parse_transcript(&got, payload.data, n);
    /* Each prefix that differs adds one failure and prints its first differing line. */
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

/* Reads each packed integer and each of its prefixes through both libraries. On failure it
   compares the error kind and position, and on success the value and byte count. */
void case_packed_integers(void) {
  /* 1, 2 and 4 bytes, the largest of each, and bytes after the value. */
  static const uint8_t inputs[][5] = {{0x00},
                                      {0x7F, 0xAA},
                                      {0x80, 0x80},
                                      {0xBF, 0xFF},
                                      {0xC0, 0x00, 0x00, 0x01},
                                      {0xFF, 0xFF, 0xFF, 0xFF, 0x01},
                                      {0x81, 0x02, 0x03}};
  /* The real length of each row in inputs, which is padded with zeros to 5 bytes. The two arrays
     must stay the same length and order. */
  static const size_t sizes[] = {1, 2, 2, 2, 4, 5, 3};
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    /* Each input whole, and every prefix of it. */
    for (size_t n = 0; n <= sizes[i]; ++n) {
      /* Zeroed so a side that fails without writing leaves nothing stale to compare. */
      uint32_t want = 0, got = 0;
      size_t want_used = 0, got_used = 0;
      uint64_t want_at = 0;
      ostrel_dat_error* e = NULL;
      /* Nonzero when the C++ reader fails, with want_at set to where it failed. */
      const int failed = oracle_read_compressed_u32(inputs[i], n, &want, &want_used, &want_at);
      /* For n of 0, NULL is passed, so an empty input comes with no pointer at all. */
      const int status =
          ostrel_dat_read_compressed_u32(n ? inputs[i] : NULL, n, &got, &got_used, &e);
      /* On failure only the kind and position are held to the oracle, not the output values. */
      if (failed) {
        CHECK(status == OSTREL_DAT_FAILED);
        CHECK(ostrel_dat_error_kind(e) == OSTREL_DAT_ERROR_BIN_READ);
        CHECK(ostrel_dat_error_position(e) == want_at);
      } else {
        CHECK(status == OSTREL_DAT_OK && got == want && got_used == want_used);
      }
      /* Freed on both paths, including when it is NULL after a success. */
      ostrel_dat_error_free(e);
    }
  }
}

/* Compares the C expansion of stored bytes with the C++ one for every prefix of a real compressed
   payload, then for a crafted one. */
void case_expansion(void) {
  ostrel_dat_archive* a = open_small();
  buffer stored = {0};
  size_t size = 0;
  REQUIRE(read_into(ostrel_dat_read_stored, a, SMALL_PACKED, &stored, &size, NULL) ==
          OSTREL_DAT_OK);
  /* Closed at once, because the stored bytes were copied into the buffer. */
  ostrel_dat_close(a);
  /* Every prefix of a real payload (shorter than 4 bytes: itself; else cut
     token streams), then a payload that declares 4 GiB from a few bytes. */
  static const uint8_t huge[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 'a', 'b',
                                 'c',  'd',  'e',  'f',  'g',  'h'};
  /* There are size+2 rounds: prefixes of 0 up to size bytes, then one round with `huge` when n
     reaches size+1. */
  for (size_t n = 0; n <= size + 1; ++n) {
    const uint8_t* input = n <= size ? stored.data : huge;
    const size_t input_size = n <= size ? n : sizeof huge;
    size_t want_size = 0, got_size = 0;
    uint8_t* want = oracle_decompress(input, input_size, &want_size);
    /* A size query with no buffer must report SHORT_BUFFER exactly when there is output, and OK
       for an empty result. */
    CHECK(ostrel_dat_decompress_lrs(input, input_size, NULL, 0, &got_size, NULL) ==
          (want_size ? OSTREL_DAT_SHORT_BUFFER : OSTREL_DAT_OK));
    CHECK(got_size == want_size);
    /* The bound may overestimate but must never be below the real output size. */
    CHECK(ostrel_dat_decompress_lrs_bound(input, input_size) >= want_size);
    /* The one extra byte keeps malloc's size nonzero for an empty result, and shows that a larger
       buffer still yields exactly want_size. */
    uint8_t* got = malloc(want_size + 1);
    CHECK(ostrel_dat_decompress_lrs(input, input_size, got, want_size + 1, &got_size, NULL) ==
          OSTREL_DAT_OK);
    CHECK(got_size == want_size && memcmp(got, want, want_size) == 0);
    free(got);
    free(want);
  }
  free(stored.data);
}

/* For kinds 0 to 5 and a spread of identifiers, the C file type must match the oracle's. Kinds
   past 3 are compared with kind 3. */
void case_file_types(void) {
  /* Identifiers across the ranges of every kind, kinds beyond 3 as Unknown. */
  for (uint32_t kind = 0; kind <= 5; ++kind) {
    /* The step gives 257 identifiers, from 0 to 0xFFFFFD00. A 64-bit counter is needed because a
       32-bit one would wrap past 0xFFFFFFFF and never end the loop. */
    for (uint64_t id = 0; id <= 0xFFFFFFFFu; id += 0x00FFFFFDu) {
      /* The C side gets the raw kind 4 or 5 while the oracle gets 3, so out-of-range kinds must
         behave like kind 3. */
      const uint32_t want = oracle_file_type((uint32_t)id, kind <= 3 ? kind : 3);
      CHECK(ostrel_dat_file_type((uint32_t)id, kind) == want);
    }
  }
  /* One fixed point that does not depend on the oracle. */
  CHECK(ostrel_dat_file_type(SMALL_TABLE, OSTREL_DAT_KIND_LOCAL) == 0x23);
}

#if defined(OSTREL_DAT_C_API_ENGINES)
/* Runs the check engine through C and through C++ on the same bytes and thread count, and compares
   their transcripts. */
static void compare_check(const char* name, const uint8_t* bytes, size_t size, unsigned jobs) {
  size_t expected_length = 0;
  char* expected = oracle_check_transcript(bytes, size, jobs, &expected_length);
  text got = {0};
  c_check_transcript(&got, bytes, size, jobs);
  if (got.length != expected_length || memcmp(got.data, expected, expected_length) != 0) {
    ++check_failures;
    char what[256];
    snprintf(what, sizeof what, "check of %s on %u threads", name, jobs);
    report_difference(what, got.data, expected);
  }
  free(expected);
  text_free(&got);
}
#endif

void case_check(void) {
#if defined(OSTREL_DAT_C_API_ENGINES)
  /* Each hostile image is checked on one and on two threads. The transcript must match the
     oracle's for each thread count. */
  for (size_t row = 0; row < oracle_hostile_count(); ++row) {
    size_t size = 0;
    uint8_t* image = oracle_hostile_image(row, &size);
    compare_check(oracle_hostile_name(row), image, size, 1);
    compare_check(oracle_hostile_name(row), image, size, 2);
    free(image);
  }
  size_t size = 0;
  uint8_t* image = oracle_small_image(&size);
  compare_check("the small archive", image, size, 1);
  compare_check("the small archive", image, size, 2);
  free(image);
  image = oracle_sample_image(&size);
  /* The sample is checked on two threads only. */
  compare_check("the sample", image, size, 2);
  free(image);
#else
  /* Built without the engine library: the function is there, and says so. */
  ostrel_dat_archive* a = open_small();
  ostrel_dat_error* e = NULL;
  CHECK(ostrel_dat_check(a, 1, NULL, NULL, NULL, &e) == OSTREL_DAT_FAILED);
  CHECK(ostrel_dat_error_kind(e) == OSTREL_DAT_ERROR_OTHER);
  ostrel_dat_error_free(e);
  ostrel_dat_close(a);
#endif
}

#if defined(OSTREL_DAT_C_API_ENGINES)
/* Like compare_check for search. `types`, when it is not NULL, narrows the search to type_count
   file types. */
static void compare_search(const char* name, const uint8_t* bytes, size_t size, const char* pattern,
                           uint32_t flags, const uint32_t* types, size_t type_count,
                           unsigned jobs) {
  size_t expected_length = 0;
  char* expected = oracle_search_transcript(bytes, size, pattern, flags, types, type_count, jobs,
                                            &expected_length);
  text got = {0};
  c_search_transcript(&got, bytes, size, pattern, flags, types, type_count, jobs);
  if (got.length != expected_length || memcmp(got.data, expected, expected_length) != 0) {
    ++check_failures;
    char what[256];
    snprintf(what, sizeof what, "search of %s for \"%s\" (flags %u) on %u threads", name, pattern,
             (unsigned)flags, jobs);
    report_difference(what, got.data, expected);
  }
  free(expected);
  text_free(&got);
}
#endif

/* Runs a set of searches through C and C++ on one and two threads, or, without the engines, checks
   that search fails with an Other error. */
void case_search(void) {
#if defined(OSTREL_DAT_C_API_ENGINES)
  /* The sample's texts: a literal, a regular expression ignoring case,
     whole words, a pattern that matches nothing, one that does not compile,
     on one and two threads. */
  static const struct {
    const char* pattern;
    uint32_t flags;
  } searches[] = {
      {"Left", OSTREL_DAT_SEARCH_FIXED_STRINGS},
      {"l[a-z]ft|br.dge", OSTREL_DAT_SEARCH_IGNORE_CASE},
      {"armor", OSTREL_DAT_SEARCH_WHOLE_WORDS},
      {"no such text anywhere", 0},
      {"(unclosed", 0},
  };
  size_t size = 0;
  uint8_t* image = oracle_sample_image(&size);
  for (size_t i = 0; i < sizeof searches / sizeof searches[0]; ++i) {
    compare_search("the sample", image, size, searches[i].pattern, searches[i].flags, NULL, 0, 1);
    compare_search("the sample", image, size, searches[i].pattern, searches[i].flags, NULL, 0, 2);
  }
  free(image);
  /* The small archive: its texts (a NUL inside one), and the bytes of a
     file of another type. */
  image = oracle_small_image(&size);
  /* Used as a one-entry type filter, so the search reads that file's bytes rather than texts. */
  const uint32_t digits_type = ostrel_dat_file_type(SMALL_DIGITS, OSTREL_DAT_KIND_LOCAL);
  /* The dot in "a.b" can match the NUL inside one of the small archive's texts. */
  compare_search("the small archive", image, size, "a.b|e", 0, NULL, 0, 1);
  compare_search("the small archive", image, size, "345|9", 0, &digits_type, 1, 2);
  free(image);
#else
  ostrel_dat_archive* a = open_small();
  ostrel_dat_error* e = NULL;
  /* A stub search must fail with an Other error, like the stub check. */
  CHECK(ostrel_dat_search(a, "x", 1, 0, NULL, 0, 1, NULL, NULL, NULL, &e) == OSTREL_DAT_FAILED);
  CHECK(ostrel_dat_error_kind(e) == OSTREL_DAT_ERROR_OTHER);
  ostrel_dat_error_free(e);
  ostrel_dat_close(a);
#endif
}

#if defined(OSTREL_DAT_C_API_ENGINES)
/* Like compare_check for diffs, with `keys` passed through and an optional list of types. */
static void compare_diff(const char* name, const uint8_t* old_bytes, size_t old_size,
                         const uint8_t* new_bytes, size_t new_size, int keys, const uint32_t* types,
                         size_t type_count, unsigned jobs) {
  size_t expected_length = 0;
  char* expected = oracle_diff_transcript(old_bytes, old_size, new_bytes, new_size, keys, types,
                                          type_count, jobs, &expected_length);
  text got = {0};
  c_diff_transcript(&got, old_bytes, old_size, new_bytes, new_size, keys, types, type_count, jobs);
  if (got.length != expected_length || memcmp(got.data, expected, expected_length) != 0) {
    ++check_failures;
    char what[256];
    snprintf(what, sizeof what, "diff of %s (keys %d, %zu types) on %u threads", name, keys,
             type_count, jobs);
    report_difference(what, got.data, expected);
  }
  free(expected);
  text_free(&got);
}
#endif

/* Compares diffs of the pair through C and C++ in several settings, then diffs of each hostile
   image against the small archive. */
void case_diff(void) {
#if defined(OSTREL_DAT_C_API_ENGINES)
  /* The tool's pair, both ways, with and without keys, and narrowed to the
     type of its first file. */
  size_t old_size = 0, new_size = 0;
  uint8_t* old_image = oracle_diff_old_image(&old_size);
  uint8_t* new_image = oracle_diff_new_image(&new_size);
  compare_diff("the pair", old_image, old_size, new_image, new_size, 1, NULL, 0, 1);
  compare_diff("the pair", old_image, old_size, new_image, new_size, 1, NULL, 0, 2);
  /* The arguments are swapped, so the new image is diffed as the old side. */
  compare_diff("the pair reversed", new_image, new_size, old_image, old_size, 1, NULL, 0, 2);
  /* The same pair with keys set to 0. */
  compare_diff("the pair", old_image, old_size, new_image, new_size, 0, NULL, 0, 2);
  /* Opened only to find the first file's identifier and the archive's kind, which together give
     the type to narrow to. */
  ostrel_dat_archive* a = NULL;
  CHECK(ostrel_dat_open_memory(old_image, old_size, 0, &a, NULL) == OSTREL_DAT_OK);
  ostrel_dat_entry first;
  CHECK(ostrel_dat_file_at(a, 0, &first) == OSTREL_DAT_OK);
  const uint32_t type = ostrel_dat_file_type(first.id, ostrel_dat_kind(a));
  /* Closed before the images are freed. */
  ostrel_dat_close(a);
  compare_diff("the pair", old_image, old_size, new_image, new_size, 1, &type, 1, 2);
  free(old_image);
  free(new_image);

  /* Damaged files on either side: what could not be compared. */
  size_t small_size = 0;
  uint8_t* small = oracle_small_image(&small_size);
  /* Each hostile image is the old side, and the healthy small archive is the new one. */
  for (size_t row = 0; row < oracle_hostile_count(); ++row) {
    size_t size = 0;
    uint8_t* image = oracle_hostile_image(row, &size);
    compare_diff(oracle_hostile_name(row), image, size, small, small_size, 1, NULL, 0, 2);
    free(image);
  }
  free(small);
#else
  ostrel_dat_archive* a = open_small();
  ostrel_dat_diff_result* d = NULL;
  ostrel_dat_error* e = NULL;
  /* A failed stub diff must also leave the result pointer NULL. */
  CHECK(ostrel_dat_diff(a, a, NULL, 0, 0, 1, &d, &e) == OSTREL_DAT_FAILED && d == NULL);
  CHECK(ostrel_dat_error_kind(e) == OSTREL_DAT_ERROR_OTHER);
  ostrel_dat_error_free(e);
  ostrel_dat_close(a);
#endif
}
