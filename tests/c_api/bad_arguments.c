/* The calls with a bad argument, one row each. */
#include "bad_arguments.h"

#include "oracle.h"

/* File-scope targets for out-parameters, so that each wrapper passes a usable pointer everywhere
   except in the one argument its row is about. Every row may write to them, and nothing here reads
   them back. */
static ostrel_dat_archive* opened;
static ostrel_dat_string_table* table;
/* Eight zeroed bytes, being static storage, that serve as data, buffer or input wherever a row
   needs a real pointer, with sizeof byte as the matching length or capacity. */
static uint8_t byte[8];
static size_t size;
static uint32_t value;

/* Each wrapper has the same signature, so the table can hold them all. Rows that test a NULL
   archive or an open call ignore the archive they are handed. */
static int open_null_path(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_open(NULL, OSTREL_DAT_READ_POSITIONED, &opened, e);
}
static int open_null_out(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_open("/nonexistent", OSTREL_DAT_READ_POSITIONED, NULL, e);
}
/* 3 here, and -1 and 7 below, are ints passed where a read method goes, and the header file counts
   them as unknown read methods. The path is never reached if the method is rejected first. */
static int open_unknown_method(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_open("/nonexistent", 3, &opened, e);
}
static int open_negative_method(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_open("/nonexistent", -1, &opened, e);
}
/* NULL is paired with a nonzero length of 400, so the fault lies in the missing bytes and not in
   an empty input. */
static int memory_null_data(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_open_memory(NULL, 400, 0, &opened, e);
}
static int memory_null_out(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  /* Real data and a copy flag of 1, the value c_transcript.c uses for copied memory, leave the
     NULL out-pointer as the only bad argument. */
  return ostrel_dat_open_memory(byte, sizeof byte, 1, NULL, e);
}
static int fd_unknown_method(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  /* Descriptor 0 is standard input. The method is the argument under test. */
  return ostrel_dat_open_fd(0, 7, &opened, e);
}
static int fd_null_out(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_open_fd(0, OSTREL_DAT_READ_POSITIONED, NULL, e);
}
static int find_null_archive(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  /* A real local entry, so that only the archive argument is NULL. */
  ostrel_dat_entry entry;
  return ostrel_dat_find(NULL, SMALL_DIGITS, &entry, e);
}
/* From here on, rows that use `a` hand over the valid archive, so any failure comes from the NULL
   they add. */
static int find_null_out(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  return ostrel_dat_find(a, SMALL_DIGITS, NULL, e);
}
static int read_null_archive(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_read_file(NULL, SMALL_DIGITS, byte, sizeof byte, &size, e);
}
static int read_null_size(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  return ostrel_dat_read_file(a, SMALL_DIGITS, byte, sizeof byte, NULL, e);
}
/* A NULL buffer counts as bad only alongside a nonzero capacity, 10 here and 1 for read_stored, as
   the header file describes. */
static int read_null_buffer(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  return ostrel_dat_read_file(a, SMALL_DIGITS, NULL, 10, &size, e);
}
static int stored_null_size(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  return ostrel_dat_read_stored(a, SMALL_DIGITS, byte, sizeof byte, NULL, e);
}
static int stored_null_buffer(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  return ostrel_dat_read_stored(a, SMALL_DIGITS, NULL, 1, &size, e);
}
static int table_null_archive(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_string_table_read(NULL, SMALL_TABLE, &table, e);
}
static int table_null_out(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  return ostrel_dat_string_table_read(a, SMALL_TABLE, NULL, e);
}
static int parse_null_data(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  /* NULL data with a length of 10. The row after it passes real data but no table out-pointer,
     while still giving a target for the consumed count. */
  return ostrel_dat_string_table_parse(NULL, 10, &table, &size, e);
}
static int parse_null_out(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_string_table_parse(byte, sizeof byte, NULL, &size, e);
}
static int packed_null_data(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_read_compressed_u32(NULL, 1, &value, &size, e);
}
static int packed_null_value(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_read_compressed_u32(byte, 1, NULL, &size, e);
}
/* Input is NULL but claims 8 bytes, and the output is the real array. */
static int expand_null_input(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_decompress_lrs(NULL, 8, byte, sizeof byte, &size, e);
}
static int expand_null_size(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_decompress_lrs(byte, sizeof byte, byte, sizeof byte, NULL, e);
}
static int expand_null_buffer(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  return ostrel_dat_decompress_lrs(byte, sizeof byte, NULL, 4, &size, e);
}

static int check_null_archive(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  /* Only the archive is meant to be at fault. jobs is 1, and the callback, its context and the
     summary pointer are left NULL as well. */
  return ostrel_dat_check(NULL, 1, NULL, NULL, NULL, e);
}

static int search_null_archive(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  (void)a;
  /* The arguments run: pattern "x" of length 1, flags 0, a NULL type list with count 0, and jobs
     1. The archive-NULL row passes the same NULL list with count 0, so the types row's count of 2
     is what makes its NULL list bad. */
  return ostrel_dat_search(NULL, "x", 1, 0, NULL, 0, 1, NULL, NULL, NULL, e);
}
static int search_null_pattern(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  return ostrel_dat_search(a, NULL, 1, 0, NULL, 0, 1, NULL, NULL, NULL, e);
}
static int search_null_types(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  return ostrel_dat_search(a, "x", 1, 0, NULL, 2, 1, NULL, NULL, NULL, e);
}

static int diff_null_old(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  ostrel_dat_diff_result* d = NULL;
  /* Diff arguments: old, new, a NULL type list with count 0, flags 0, jobs 1, and the result
     out-pointer. Each row changes one of them. */
  return ostrel_dat_diff(NULL, a, NULL, 0, 0, 1, &d, e);
}
static int diff_null_new(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  ostrel_dat_diff_result* d = NULL;
  return ostrel_dat_diff(a, NULL, NULL, 0, 0, 1, &d, e);
}
static int diff_null_types(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  ostrel_dat_diff_result* d = NULL;
  /* As with search, the NULL type list becomes bad through its count of 1. */
  return ostrel_dat_diff(a, a, NULL, 1, 0, 1, &d, e);
}
static int diff_null_out(const ostrel_dat_archive* a, ostrel_dat_error** e) {
  return ostrel_dat_diff(a, a, NULL, 0, 0, 1, NULL, e);
}

/* Each row holds the name shown for the case, the exported function whose name the error message
   must contain, and the wrapper that makes the call. A new row needs all three, plus a wrapper
   above. */
const bad_argument bad_arguments[] = {
    {"open: NULL path", "ostrel_dat_open", open_null_path},
    {"open: NULL out", "ostrel_dat_open", open_null_out},
    {"open: read method 3", "ostrel_dat_open", open_unknown_method},
    {"open: read method -1", "ostrel_dat_open", open_negative_method},
    {"open_memory: NULL data of 400 bytes", "ostrel_dat_open_memory", memory_null_data},
    {"open_memory: NULL out", "ostrel_dat_open_memory", memory_null_out},
    {"open_fd: read method 7", "ostrel_dat_open_fd", fd_unknown_method},
    {"open_fd: NULL out", "ostrel_dat_open_fd", fd_null_out},
    {"find: NULL archive", "ostrel_dat_find", find_null_archive},
    {"find: NULL out", "ostrel_dat_find", find_null_out},
    {"read_file: NULL archive", "ostrel_dat_read_file", read_null_archive},
    {"read_file: NULL size", "ostrel_dat_read_file", read_null_size},
    {"read_file: NULL buffer of capacity 10", "ostrel_dat_read_file", read_null_buffer},
    {"read_stored: NULL size", "ostrel_dat_read_stored", stored_null_size},
    {"read_stored: NULL buffer of capacity 1", "ostrel_dat_read_stored", stored_null_buffer},
    {"string_table_read: NULL archive", "ostrel_dat_string_table_read", table_null_archive},
    {"string_table_read: NULL out", "ostrel_dat_string_table_read", table_null_out},
    {"string_table_parse: NULL data of 10 bytes", "ostrel_dat_string_table_parse", parse_null_data},
    {"string_table_parse: NULL out", "ostrel_dat_string_table_parse", parse_null_out},
    {"read_compressed_u32: NULL data of 1 byte", "ostrel_dat_read_compressed_u32",
     packed_null_data},
    {"read_compressed_u32: NULL value", "ostrel_dat_read_compressed_u32", packed_null_value},
    {"decompress_lrs: NULL input of 8 bytes", "ostrel_dat_decompress_lrs", expand_null_input},
    {"decompress_lrs: NULL size", "ostrel_dat_decompress_lrs", expand_null_size},
    {"decompress_lrs: NULL buffer of capacity 4", "ostrel_dat_decompress_lrs", expand_null_buffer},
    {"check: NULL archive", "ostrel_dat_check", check_null_archive},
    {"search: NULL archive", "ostrel_dat_search", search_null_archive},
    {"search: NULL pattern of 1 byte", "ostrel_dat_search", search_null_pattern},
    {"search: NULL types, 2 of them", "ostrel_dat_search", search_null_types},
    {"diff: NULL old archive", "ostrel_dat_diff", diff_null_old},
    {"diff: NULL new archive", "ostrel_dat_diff", diff_null_new},
    {"diff: NULL types, 1 of them", "ostrel_dat_diff", diff_null_types},
    {"diff: NULL out", "ostrel_dat_diff", diff_null_out},
};
/* Worked out at compile time from the array, so adding or removing a row needs no other change.
   There are 32 rows at present. */
const size_t bad_argument_count = sizeof bad_arguments / sizeof bad_arguments[0];
