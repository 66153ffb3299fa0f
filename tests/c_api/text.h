/* A growable text for the suite's transcripts; aborts when memory runs out. */
#ifndef OSTREL_DAT_TESTS_TEXT_H
#define OSTREL_DAT_TESTS_TEXT_H

#include <stddef.h>

typedef struct text {
  char* data; /* NUL-terminated once anything is appended */
  size_t length;
  size_t capacity;
} text;

void text_appendf(text* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
void text_append(text* t, const char* s);
void text_free(text* t);

#endif
