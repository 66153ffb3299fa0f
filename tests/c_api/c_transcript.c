/* The suite's transcripts written through the C API. */
#include "c_transcript.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "transcript.h"

/* Makes the first call with whatever the buffer holds, which is NULL with capacity 0 on a new
   buffer. On OSTREL_DAT_SHORT_BUFFER, *size is used as the needed length, the buffer is grown to
   exactly that, and the read is tried once more, whose status is returned as it stands. Any other
   status, success included, returns at once. */
int read_into(read_function read, const ostrel_dat_archive* a, uint32_t id, buffer* b, size_t* size,
              ostrel_dat_error** error) {
  int status = read(a, id, b->data, b->capacity, size, error);
  if (status != OSTREL_DAT_SHORT_BUFFER) return status;
  /* realloc of a NULL pointer acts as malloc, so a buffer that is still empty needs no special
     case. There is no way to carry on without memory, hence abort. */
  uint8_t* grown = realloc(b->data, *size);
  if (grown == NULL) abort();
  b->data = grown;
  b->capacity = *size;
  return read(a, id, b->data, b->capacity, size, error);
}

/* Folds every entry in index order: its key, data id, flag, count of variants, each variant's
   length then bytes, then its count of variables and each variable. Lengths and counts are hashed
   ahead of contents, so variants "ab","c" and "a","bc", which have the same bytes in sequence,
   still give different hashes. */
uint64_t table_hash(const ostrel_dat_string_table* t) {
  uint64_t hash = FNV_OFFSET;
  const size_t count = ostrel_dat_string_table_count(t);
  for (size_t i = 0; i < count; ++i) {
    hash = fnv_u64(hash, ostrel_dat_string_table_key(t, i));
    hash = fnv_u64(hash, ostrel_dat_string_table_data_id(t, i));
    hash = fnv_u64(hash, (uint64_t)ostrel_dat_string_table_flag(t, i));
    const size_t texts = ostrel_dat_string_table_variant_count(t, i);
    hash = fnv_u64(hash, texts);
    for (size_t v = 0; v < texts; ++v) {
      size_t length = 0;
      const char* text = ostrel_dat_string_table_variant(t, i, v, &length);
      hash = fnv_u64(hash, length);
      hash = fnv_bytes(hash, text, length);
    }
    const size_t variables = ostrel_dat_string_table_variable_count(t, i);
    hash = fnv_u64(hash, variables);
    for (size_t v = 0; v < variables; ++v)
      hash = fnv_u64(hash, ostrel_dat_string_table_variable(t, i, v));
  }
  return hash;
}

/* Writes the error and frees it. */
static void append_error(text* out, ostrel_dat_error* error) {
  /* The error's kind, position and message go into the transcript. The error is freed after that,
     so callers must not touch it once they have passed it here. */
  text_appendf(out, T_ERROR, ostrel_dat_error_kind(error), ostrel_dat_error_position(error),
               ostrel_dat_error_message(error));
  ostrel_dat_error_free(error);
}

/* Writes the step label, then either the error or the size and an FNV hash of the bytes. The hash
   stands in for the bytes, which keeps a transcript line short whatever the file size. */
static void append_bytes(text* out, const char* step, read_function read,
                         const ostrel_dat_archive* a, uint32_t id, buffer* b) {
  text_append(out, step);
  size_t size = 0;
  ostrel_dat_error* error = NULL;
  if (read_into(read, a, id, b, &size, &error) != OSTREL_DAT_OK) return append_error(out, error);
  text_appendf(out, T_BYTES_OK, size, fnv_bytes(FNV_OFFSET, b->data, size));
}

static void append_table(text* out, const ostrel_dat_string_table* t) {
  text_appendf(out, T_TABLE_OK, ostrel_dat_string_table_id(t), ostrel_dat_string_table_language(t),
               ostrel_dat_string_table_count(t), table_hash(t));
}

static void append_read_table(text* out, const ostrel_dat_archive* a, uint32_t id) {
  text_append(out, "table");
  ostrel_dat_string_table* t = NULL;
  ostrel_dat_error* error = NULL;
  if (ostrel_dat_string_table_read(a, id, &t, &error) != OSTREL_DAT_OK)
    return append_error(out, error);
  append_table(out, t);
  ostrel_dat_string_table_free(t);
}

/* Compares the fields one by one, so any padding bytes inside the struct cannot make two equal
   entries look different. */
static int same_entry(const ostrel_dat_entry* x, const ostrel_dat_entry* y) {
  return x->bit_flags == y->bit_flags && x->id == y->id && x->offset == y->offset &&
         x->size == y->size && x->timestamp == y->timestamp && x->version == y->version;
}

/* Writes the header, the archive kind and the file count. Then, for each index, it writes the
   entry and checks that find by that entry's id gives the same entry, reads it both raw and
   decoded, and tries it as a string table. Last it probes one id that is absent. */
static void append_archive(text* out, const ostrel_dat_archive* a) {
  text_append(out, T_OPEN_OK);
  ostrel_dat_header h;
  ostrel_dat_get_header(a, &h);
  /* 16 version bytes become 32 hex digits plus a NUL. Each snprintf of size 3 writes two digits
     and a NUL, and the next call writes over that NUL. */
  char version[2 * 16 + 1];
  for (size_t i = 0; i < 16; ++i)
    snprintf(version + 2 * i, 3, "%02x", h.version_string[i]);
  text_appendf(out, T_HEADER, h.magic, h.block_size, h.file_size, h.dataset, h.subset, h.free_head,
               h.free_tail, h.free_count, h.root_offset, h.new_lru, h.old_lru, h.use_lru,
               h.master_map_id, h.engine_version, h.game_version, version, h.version_minor);
  const uint32_t kind = ostrel_dat_kind(a);
  const size_t count = ostrel_dat_file_count(a);
  text_appendf(out, T_KIND, kind, count);

  buffer b = {NULL, 0};
  for (size_t i = 0; i < count; ++i) {
    ostrel_dat_entry e;
    /* When file_at fails for an index, the line records it and the walk moves on to the rest. */
    if (ostrel_dat_file_at(a, i, &e) != OSTREL_DAT_OK) {
      text_appendf(out, "file_at %zu failed\n", i);
      continue;
    }
    text_appendf(out, T_ENTRY, e.id, e.bit_flags, e.offset, e.size, e.timestamp, e.version,
                 ostrel_dat_file_type(e.id, kind));
    ostrel_dat_entry found;
    ostrel_dat_error* error = NULL;
    if (ostrel_dat_find(a, e.id, &found, &error) != OSTREL_DAT_OK) {
      text_append(out, "find");
      append_error(out, error);
    } else {
      text_append(out, same_entry(&e, &found) ? T_FIND_OK : "find differs\n");
    }
    append_bytes(out, "file", ostrel_dat_read_file, a, e.id, &b);
    append_bytes(out, "stored", ostrel_dat_read_stored, a, e.id, &b);
    /* Tried on every entry, not only on string tables, so an entry of another kind leaves the
       table error in the transcript. */
    append_read_table(out, a, e.id);
  }

  /* Counts down from 0xFFFFFFFF until find fails, which yields the highest id absent from the
     archive. If 0xFFFFFFFF and 0xFFFFFFFE are both present, missing ends at 0xFFFFFFFD. A NULL
     error pointer is passed because only the status matters here. */
  uint32_t missing = 0xFFFFFFFF;
  for (;;) {
    ostrel_dat_entry found;
    if (ostrel_dat_find(a, missing, &found, NULL) != OSTREL_DAT_OK) break;
    --missing;
  }
  text_appendf(out, T_MISSING, missing);
  ostrel_dat_entry found;
  ostrel_dat_error* error = NULL;
  /* The absent id then goes through find, both reads and the table read, so the transcript records
     how each one reports a missing file. */
  text_append(out, "find");
  if (ostrel_dat_find(a, missing, &found, &error) != OSTREL_DAT_OK) append_error(out, error);
  append_bytes(out, "file", ostrel_dat_read_file, a, missing, &b);
  append_bytes(out, "stored", ostrel_dat_read_stored, a, missing, &b);
  append_read_table(out, a, missing);
  free(b.data);
}

/* Designated initializers map each path or descriptor way to a read method. The two memory ways
   are left at 0, and their switch cases never index this array. */
static const int read_methods[WAY_COUNT] = {
    [WAY_PATH_POSITIONED] = OSTREL_DAT_READ_POSITIONED,
    [WAY_PATH_MAPPED] = OSTREL_DAT_READ_MAPPED,
    [WAY_PATH_MEMORY] = OSTREL_DAT_READ_MEMORY,
    [WAY_FD_POSITIONED] = OSTREL_DAT_READ_POSITIONED,
    [WAY_FD_MAPPED] = OSTREL_DAT_READ_MAPPED,
};

void c_transcript(text* out, int way, const char* path, const uint8_t* bytes, size_t size, int fd) {
  ostrel_dat_archive* a = NULL;
  ostrel_dat_error* error = NULL;
  int status;
  switch (way) {
    case WAY_MEMORY_BORROWED:
      /* A flag of 0 has the archive use the caller's bytes in place. The transcript closes it
         before returning. */
      status = ostrel_dat_open_memory(bytes, size, 0, &a, &error);
      break;
    case WAY_MEMORY_COPIED: {
      /* The archive must not keep the caller's bytes: they are spoilt and
         freed before it reads anything. */
      uint8_t* scratch = malloc(size ? size : 1);
      if (scratch == NULL) abort();
      if (size) memcpy(scratch, bytes, size);
      status = ostrel_dat_open_memory(scratch, size, 1, &a, &error);
      memset(scratch, 0xA5, size);
      free(scratch);
      break;
    }
    case WAY_FD_POSITIONED:
    case WAY_FD_MAPPED:
      status = ostrel_dat_open_fd(fd, read_methods[way], &a, &error);
      break;
    default:
      status = ostrel_dat_open(path, read_methods[way], &a, &error);
      break;
  }
  /* On failure the transcript also records whether the open still wrote an archive pointer into
     `a`. */
  if (status != OSTREL_DAT_OK) {
    text_append(out, "open");
    if (a != NULL) text_append(out, " left an archive behind");
    return append_error(out, error);
  }
  append_archive(out, a);
  ostrel_dat_close(a);
}

/* The context is the text being written. Returns 0 for each problem. */
static int append_problem(const ostrel_dat_check_problem* p, void* out) {
  text_appendf(out, T_PROBLEM, p->kind, p->has_id, p->id, p->message);
  return 0;
}

void c_check_transcript(text* out, const uint8_t* bytes, size_t size, unsigned jobs) {
  ostrel_dat_archive* a = NULL;
  ostrel_dat_error* error = NULL;
  /* All the check, search and diff transcripts open borrowed memory with a flag of 0. Problems
     arrive through the callback while the check runs, so they come before the summary line, which
     is written only on success. */
  if (ostrel_dat_open_memory(bytes, size, 0, &a, &error) != OSTREL_DAT_OK) {
    text_append(out, "open");
    return append_error(out, error);
  }
  ostrel_dat_check_summary s;
  if (ostrel_dat_check(a, jobs, append_problem, out, &s, &error) != OSTREL_DAT_OK) {
    text_append(out, "check");
    append_error(out, error);
  } else {
    text_appendf(out, T_CHECKED, s.files, s.compressed, s.string_tables, s.header_problems,
                 s.problems, s.files_with_problems);
  }
  ostrel_dat_close(a);
}

/* Writes the hit's fields with a hash of its text in place of the text, then each match's begin
   and end on that same line. The final newline ends the hit. */
static int append_hit(const ostrel_dat_search_hit* h, void* out) {
  text_appendf(out, T_HIT, h->id, h->type, h->in_text, h->key, h->variant, h->offset,
               h->text_length, fnv_bytes(FNV_OFFSET, h->text, h->text_length));
  for (size_t i = 0; i < h->match_count; ++i)
    text_appendf(out, T_MATCH, h->matches[i].begin, h->matches[i].end);
  text_append(out, "\n");
  return 0;
}

void c_search_transcript(text* out, const uint8_t* bytes, size_t size, const char* pattern,
                         uint32_t flags, const uint32_t* types, size_t type_count, unsigned jobs) {
  ostrel_dat_archive* a = NULL;
  ostrel_dat_error* error = NULL;
  if (ostrel_dat_open_memory(bytes, size, 0, &a, &error) != OSTREL_DAT_OK) {
    text_append(out, "open");
    return append_error(out, error);
  }
  ostrel_dat_search_summary s;
  /* The pattern's length comes from strlen, so a pattern given here cannot contain a NUL byte. */
  if (ostrel_dat_search(a, pattern, strlen(pattern), flags, types, type_count, jobs, append_hit,
                        out, &s, &error) != OSTREL_DAT_OK) {
    text_append(out, "search");
    append_error(out, error);
  } else {
    text_appendf(out, T_SEARCHED, s.hits, s.problems);
  }
  ostrel_dat_close(a);
}

/* An absent side writes only the absent marker. A present side writes its entry's fields plus the
   size and hash the diff holds for it. */
static void append_diff_side(text* out, const ostrel_dat_diff_side* side) {
  if (!side->present) return text_append(out, T_DIFF_ABSENT);
  const ostrel_dat_entry* e = &side->entry;
  text_appendf(out, T_DIFF_SIDE, e->bit_flags, e->id, e->offset, e->size, e->timestamp, e->version,
               side->size, side->hash);
}

/* new_side is 0 for the old entry and 1 for the new one. Its texts are hashed with a length in
   front of each, the same way table_hash does, and its variables are hashed after them. */
static void append_diff_string(text* out, const ostrel_dat_diff_result* d, size_t index,
                               int new_side, const ostrel_dat_diff_string* side) {
  if (!side->present) return text_append(out, T_DIFF_ABSENT);
  uint64_t hash = FNV_OFFSET;
  for (size_t i = 0; i < side->text_count; ++i) {
    size_t length = 0;
    const char* t = ostrel_dat_diff_key_text(d, index, new_side, i, &length);
    hash = fnv_u64(hash, length);
    hash = fnv_bytes(hash, t, length);
  }
  for (size_t i = 0; i < side->variable_count; ++i)
    hash = fnv_u64(hash, ostrel_dat_diff_key_variable(d, index, new_side, i));
  text_appendf(out, T_DIFF_STRING, side->data_id, side->flag, side->text_count,
               side->variable_count, hash);
}

void c_diff_transcript(text* out, const uint8_t* old_bytes, size_t old_size,
                       const uint8_t* new_bytes, size_t new_size, int keys, const uint32_t* types,
                       size_t type_count, unsigned jobs) {
  /* Maps each change bit to the name it is given in the transcript. Names are joined with commas
     in this order, and all four together take 36 bytes with the NUL, within fields[64]. */
  static const struct {
    uint32_t bit;
    const char* name;
  } field_names[] = {{OSTREL_DAT_DIFF_FIELD_FLAGS, "flags"},
                     {OSTREL_DAT_DIFF_FIELD_COMPRESSION, "compression"},
                     {OSTREL_DAT_DIFF_FIELD_TIMESTAMP, "timestamp"},
                     {OSTREL_DAT_DIFF_FIELD_VERSION, "version"}};
  ostrel_dat_archive* old_archive = NULL;
  ostrel_dat_archive* new_archive = NULL;
  ostrel_dat_error* error = NULL;
  /* If the old open fails, the new one is never tried, so the error written is always the one from
     whichever open failed. */
  if (ostrel_dat_open_memory(old_bytes, old_size, 0, &old_archive, &error) != OSTREL_DAT_OK ||
      ostrel_dat_open_memory(new_bytes, new_size, 0, &new_archive, &error) != OSTREL_DAT_OK) {
    ostrel_dat_close(old_archive);
    text_append(out, "open");
    return append_error(out, error);
  }
  ostrel_dat_diff_result* d = NULL;
  if (ostrel_dat_diff(old_archive, new_archive, types, type_count,
                      keys ? 0 : OSTREL_DAT_DIFF_NO_KEYS, jobs, &d, &error) != OSTREL_DAT_OK) {
    text_append(out, "diff");
    append_error(out, error);
  } else {
    ostrel_dat_diff_file f;
    /* Each list is walked until its accessor stops returning OK, not up to its count. The counts
       printed at the end therefore show up any mismatch between the two. */
    for (size_t i = 0; ostrel_dat_diff_file_at(d, i, &f) == OSTREL_DAT_OK; ++i) {
      char fields[64] = "";
      for (size_t b = 0; b < sizeof field_names / sizeof field_names[0]; ++b) {
        if ((f.fields & field_names[b].bit) == 0) continue;
        if (fields[0] != '\0') strcat(fields, ",");
        strcat(fields, field_names[b].name);
      }
      /* "-" stands for a file with none of the four field bits set. */
      text_appendf(out, T_DIFF_FILE, f.id, f.type, f.change, fields[0] ? fields : "-");
      append_diff_side(out, &f.old_file);
      append_diff_side(out, &f.new_file);
      text_append(out, "\n");
    }
    ostrel_dat_diff_key k;
    for (size_t i = 0; ostrel_dat_diff_key_at(d, i, &k) == OSTREL_DAT_OK; ++i) {
      text_appendf(out, T_DIFF_KEY, k.table, k.key, k.change);
      append_diff_string(out, d, i, 0, &k.old_entry);
      append_diff_string(out, d, i, 1, &k.new_entry);
      text_append(out, "\n");
    }
    ostrel_dat_diff_problem p;
    for (size_t i = 0; ostrel_dat_diff_problem_at(d, i, &p) == OSTREL_DAT_OK; ++i)
      text_appendf(out, T_DIFF_PROBLEM, p.id, p.in_new, p.kind, p.message);
    text_appendf(out, T_DIFFED, ostrel_dat_diff_file_count(d), ostrel_dat_diff_key_count(d),
                 ostrel_dat_diff_problem_count(d));
    /* The result exists only when the diff succeeded, so it is freed in this branch alone. */
    ostrel_dat_diff_free(d);
  }
  ostrel_dat_close(old_archive);
  ostrel_dat_close(new_archive);
}

void c_parse_transcript(text* out, const uint8_t* bytes, size_t size) {
  ostrel_dat_string_table* t = NULL;
  ostrel_dat_error* error = NULL;
  size_t consumed = 0;
  if (ostrel_dat_string_table_parse(bytes, size, &t, &consumed, &error) != OSTREL_DAT_OK) {
    text_append(out, "table");
    return append_error(out, error);
  }
  /* The count of bytes the parse consumed is written before the table, so trailing input beyond
     the table shows up as a count below `size`. */
  text_appendf(out, T_CONSUMED, consumed);
  text_append(out, "table");
  append_table(out, t);
  ostrel_dat_string_table_free(t);
}
