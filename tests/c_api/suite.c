/* The C API's suite, in C: one table of cases, each held either to the C++
   library's results (through the oracle, see oracle.h) or to the contract in
   ostrel_dat.h. `ostrel_dat_c_suite [name-part]` runs the cases whose name holds the
   given text; without one, every case. */
#define _POSIX_C_SOURCE 200809L

#include "suite.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "check.h"

/* The one definition of the counter declared in check.h. */
int check_failures = 0;

/* ---- Scratch files ------------------------------------------------------ */

char scratch_dir[] = "/tmp/ostrel_dat_c_api.XXXXXX";

/* Returns one static buffer, so each call overwrites the path from the previous call, and a caller
   that keeps two paths must copy one. snprintf cuts paths longer than 255 characters. */
const char* scratch_path(const char* name) {
  static char path[256];
  snprintf(path, sizeof path, "%s/%s", scratch_dir, name);
  return path;
}

/* Any failure to open, write or close exits the whole suite with status 2, the status main uses
   for setup errors, rather than counting a failed check. */
const char* write_scratch(const char* name, const uint8_t* bytes, size_t size) {
  const char* path = scratch_path(name);
  FILE* f = fopen(path, "wb");
  if (f == NULL || fwrite(bytes, 1, size, f) != size || fclose(f) != 0) {
    fprintf(stderr, "cannot write %s\n", path);
    exit(2);
  }
  return path;
}

/* ---- The table ---------------------------------------------------------- */

static const struct {
  const char* name;
  /* A case takes no arguments and reports only through CHECK and REQUIRE, which raise
     check_failures. */
  void (*run)(void);
} cases[] = {
    {"every row of the hostile-archive table reads as in C++, every way", case_hostile_archives},
    {"the small archive reads as in C++, every way", case_small_archive},
    {"the sample archive reads as in C++", case_sample},
    {"files that are no archive fail to open, one of Unknown kind opens, as in C++",
     case_not_archives},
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
    {"check: every hostile row, the small archive and the sample as the engine gives it",
     case_check},
    {"check: a callback stops it at the first problem", case_check_stops},
    {"search: texts and bytes of the sample and the small archive as the engine finds them",
     case_search},
    {"diff: the tool's pair and every hostile row as the engine compares them", case_diff},
    {"diff: items out of range, absent sides and NULL results", case_diff_indexes},
    {"threads: four read one archive at once", case_threads},
};

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : NULL;
  /* mkdtemp replaces the XXXXXX in scratch_dir in place, so every later scratch_path call points
     into the created directory. */
  if (mkdtemp(scratch_dir) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  int ran = 0;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    /* The optional argument keeps only the cases whose name contains it as a substring. */
    if (only != NULL && strstr(cases[i].name, only) == NULL) continue;
    const int before = check_failures;
    cases[i].run();
    /* A case passes when the shared failure count did not change while it ran. */
    printf("%s: %s\n", check_failures == before ? "passed" : "FAILED", cases[i].name);
    ++ran;
  }
  /* Scratch files are removed by name. rmdir removes the directory only when it is empty, so any
     file left off this list keeps it in place. */
  const char* names[] = {"hostile.dat", "small.dat",  "sample.dat",  "empty.dat",
                         "cut.dat",     "text.dat",   "unknown.dat", "short.dat",
                         "dircut.dat",  "outside.dat"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
    unlink(scratch_path(names[i]));
  rmdir(scratch_dir);
  /* A filter that matches no case exits with 2, so a mistyped name is not taken for a passing run. */
  if (ran == 0) {
    fprintf(stderr, "no case matches \"%s\"\n", only ? only : "");
    return 2;
  }
  return check_failures == 0 ? 0 : 1;
}
