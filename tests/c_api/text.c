/* A growable text for the suite's transcripts. */
#include "text.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The extra byte leaves room for the NUL that both append functions write after the text. */
static void reserve(text* t, size_t more) {
  if (t->length + more + 1 <= t->capacity) return;
  size_t capacity = t->capacity ? t->capacity : 256;
  /* Doubles from 256 until all fits: length 300 plus 500 more needs 801 bytes, so 512 becomes
     1024. */
  while (capacity < t->length + more + 1)
    capacity *= 2;
  char* grown = realloc(t->data, capacity);
  if (grown == NULL) abort();
  t->data = grown;
  t->capacity = capacity;
}

void text_appendf(text* t, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  /* The first vsnprintf only measures and uses up args, so the second one needs its own copy. */
  va_copy(again, args);
  const int length = vsnprintf(NULL, 0, format, args);
  va_end(args);
  if (length < 0) abort();
  reserve(t, (size_t)length);
  vsnprintf(t->data + t->length, (size_t)length + 1, format, again);
  va_end(again);
  t->length += (size_t)length;
}

void text_append(text* t, const char* s) {
  const size_t length = strlen(s);
  reserve(t, length);
  memcpy(t->data + t->length, s, length + 1);
  t->length += length;
}

void text_free(text* t) {
  free(t->data);
  t->data = NULL;
  t->length = t->capacity = 0;
}
