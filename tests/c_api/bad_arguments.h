/* Calls with a bad argument: a NULL where a pointer is required, an unknown
   read method, a NULL buffer with a capacity. Each must fail with the kind
   Other and a message that names the function. */
#ifndef OSTREL_DAT_TESTS_BAD_ARGUMENTS_H
#define OSTREL_DAT_TESTS_BAD_ARGUMENTS_H

#include <stddef.h>

#include "ostrel_dat/ostrel_dat.h"

typedef struct bad_argument {
  const char* name;
  const char* function; /* named in the message */
  /* Makes the call on a valid archive, handing `error` through. */
  int (*call)(const ostrel_dat_archive* a, ostrel_dat_error** error);
} bad_argument;

extern const bad_argument bad_arguments[];
extern const size_t bad_argument_count;

#endif
