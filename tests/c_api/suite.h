/* What the C API suite's files share: scratch files, the small archive,
   the report of two transcripts that differ, and the cases of the table in
   suite.c. */
#ifndef OSTREL_DAT_TESTS_SUITE_H
#define OSTREL_DAT_TESTS_SUITE_H

#include <stddef.h>
#include <stdint.h>

#include "ostrel_dat/ostrel_dat.h"

/* A private directory for the run's files, made by main. */
extern char scratch_dir[];
const char* scratch_path(const char* name);
/* Writes `bytes` to the scratch file `name` and returns its path (valid
   until the next call). */
const char* write_scratch(const char* name, const uint8_t* bytes, size_t size);

/* The oracle's small archive, opened from a copy in memory. */
ostrel_dat_archive* open_small(void);

/* Shows where two transcripts part. */
void report_difference(const char* what, const char* c, const char* cpp);

/* Held to the C++ library (cases_parity.c). */
void case_hostile_archives(void);
void case_small_archive(void);
void case_sample(void);
void case_not_archives(void);
void case_table_prefixes(void);
void case_packed_integers(void);
void case_expansion(void);
void case_file_types(void);
void case_check(void);
void case_search(void);
void case_diff(void);
/* Held to the contract of ostrel_dat.h (cases_contract.c). */
void case_buffers(void);
void case_texts(void);
void case_trailing_bytes(void);
void case_archive_details(void);
void case_descriptor_closed_at_once(void);
void case_bad_arguments(void);
void case_threads(void);
void case_check_stops(void);
void case_diff_indexes(void);

#endif
