/* The suite's checks: CHECK notes a failure and goes on; REQUIRE also
   leaves the case. */
#ifndef OSTREL_DAT_TESTS_CHECK_H
#define OSTREL_DAT_TESTS_CHECK_H

#include <stdio.h>

/* Shared count of failed checks for the whole suite. Both macros raise it, and suite.c defines it
   once. Its main compares the count before and after each case to mark that case passed or failed. */
extern int check_failures;

/* The do/while(0) wrapper makes the macro one statement, even after an unbraced if. The # operator
   prints the condition as written. The case keeps running after a failure, so a single run can
   report several failed checks. */
#define CHECK(condition)                                                       \
  do {                                                                         \
    if (!(condition)) {                                                        \
      ++check_failures;                                                        \
      fprintf(stderr, "  %s:%d: CHECK(%s)\n", __FILE__, __LINE__, #condition); \
    }                                                                          \
  } while (0)

/* The bare return leaves the enclosing function. REQUIRE therefore fits only functions that return
   void, such as the cases in the suite's table, and it skips the rest of that case. */
#define REQUIRE(condition)                                                       \
  do {                                                                           \
    if (!(condition)) {                                                          \
      ++check_failures;                                                          \
      fprintf(stderr, "  %s:%d: REQUIRE(%s)\n", __FILE__, __LINE__, #condition); \
      return;                                                                    \
    }                                                                            \
  } while (0)

#endif
