/* The C interface of the ostrel-dat archive reader: opaque handles and plain
   functions, for any language that can call C. Valid C99 and C++; the ABI of
   libostrel_dat_c.so.1 only grows within major version 1.

   Conventions:
   - A function that can fail returns OSTREL_DAT_OK, OSTREL_DAT_FAILED or (for
     the buffer readers) OSTREL_DAT_SHORT_BUFFER. Its `error` argument may be
     NULL; when it is not and the call returns OSTREL_DAT_FAILED, *error
     receives an error that the caller frees with ostrel_dat_error_free. On
     any other result *error is left as it was.
   - A NULL required argument or an unknown read method fails with the kind
     OSTREL_DAT_ERROR_OTHER. Functions that return a value instead of a status
     return 0 (or NULL, or Unknown) for a NULL handle or an index out of range,
     and never read out of bounds.
   - Texts are UTF-8 with an explicit length, since they may hold NUL bytes.
   - Threads: functions that take a const handle may run at the same time as
     each other on the same handle, from any number of threads. Freeing or
     closing a handle must not overlap any other call on that handle. Handles
     of different archives are independent. No call keeps state that another
     thread could see; each thread keeps fetch buffers of its own (see
     ostrel_dat_read_file). */
#ifndef OSTREL_DAT_H
#define OSTREL_DAT_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define OSTREL_DAT_API __attribute__((visibility("default")))
#else
#define OSTREL_DAT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define OSTREL_DAT_C_VERSION_MAJOR 1
#define OSTREL_DAT_C_VERSION_MINOR 0

/* The project's version, the number `ostrel-dat --version` prints, e.g.
   "0.1.0". A static string. */
OSTREL_DAT_API const char *ostrel_dat_version(void);

typedef struct ostrel_dat_archive ostrel_dat_archive;
typedef struct ostrel_dat_error ostrel_dat_error;
typedef struct ostrel_dat_string_table ostrel_dat_string_table;

enum { OSTREL_DAT_OK = 0, OSTREL_DAT_FAILED = 1, OSTREL_DAT_SHORT_BUFFER = 2 };

/* How an archive opened from a file reaches its bytes: positioned reads
   (pread) on the open file, a read-only mapping of the whole file, or the
   whole file read into memory when it is opened. A mapped file that another
   process truncates makes the reading process fault (SIGBUS); positioned
   reads fail that read instead. */
enum { OSTREL_DAT_READ_POSITIONED = 0, OSTREL_DAT_READ_MAPPED = 1, OSTREL_DAT_READ_MEMORY = 2 };

/* ---- Errors ------------------------------------------------------------ */

/* Error kinds, the C++ DatErrorKind in declared order. */
enum {
  OSTREL_DAT_ERROR_IO = 0,
  OSTREL_DAT_ERROR_BIN_READ = 1,
  OSTREL_DAT_ERROR_NOT_FOUND = 2,
  OSTREL_DAT_ERROR_DUPLICATE_ID = 3,
  OSTREL_DAT_ERROR_DUPLICATE_NAMESPACED_ID = 4,
  OSTREL_DAT_ERROR_INVALID_MAGIC = 5,
  OSTREL_DAT_ERROR_UNSUPPORTED_VERSION = 6,
  OSTREL_DAT_ERROR_INVALID_NAMESPACE = 7,
  OSTREL_DAT_ERROR_CORRUPTION = 8,
  OSTREL_DAT_ERROR_DECOMPRESSION_FAILED = 9,
  OSTREL_DAT_ERROR_PATH_ERROR = 10,
  OSTREL_DAT_ERROR_OTHER = 11
};

/* The error's kind: DatErrorKind in declared order, Io = 0 ... Other = 11. */
OSTREL_DAT_API uint32_t ostrel_dat_error_kind(const ostrel_dat_error *e);
/* The message of the C++ error, as its operator<< prints it; NUL-terminated,
   valid until the error is freed. */
OSTREL_DAT_API const char *ostrel_dat_error_message(const ostrel_dat_error *e);
/* The byte position of a BinRead error: the file offset for an error of
   opening, the offset in the payload for a string table. UINT64_MAX for every
   other kind. */
OSTREL_DAT_API uint64_t ostrel_dat_error_position(const ostrel_dat_error *e);
/* Frees the error; NULL is ignored. */
OSTREL_DAT_API void ostrel_dat_error_free(ostrel_dat_error *e);

/* ---- Opening ----------------------------------------------------------- */

/* Opens the archive at `path` (a NUL-terminated file name) and reads its
   directory; on success *out receives the archive, to be closed with
   ostrel_dat_close. It opens what the C++ DatDatabase::open opens, and its
   errors have that function's kind and position: a PathError when the file
   cannot be opened, Io, BinRead or Corruption from the header or the
   directory. A file that is no archive at all (shorter than the header, or
   a header whose magic or root offset shows it, e.g. a text file) has the
   reason `ostrel-dat` gives in front of the message, e.g. "not a .dat
   archive (9 bytes, shorter than the 400-byte header): Binary read error:
   ..."; one that is not a regular file is a PathError "not a .dat archive
   (a directory)", never read. *out is NULL after a failure. Concurrent:
   with anything. */
OSTREL_DAT_API int ostrel_dat_open(const char *path, int read_method, ostrel_dat_archive **out,
                                   ostrel_dat_error **error);

/* Opens an archive held in memory. With copy = 0 the bytes are borrowed: the
   caller keeps them alive and unchanged until the archive is closed. With any
   other value the archive copies them first. Errors as ostrel_dat_open, with
   no PathError. Concurrent: with anything. */
OSTREL_DAT_API int ostrel_dat_open_memory(const void *data, size_t size, int copy,
                                          ostrel_dat_archive **out, ostrel_dat_error **error);

/* Opens the archive in the file open on `fd`. The descriptor stays the
   caller's: the archive reads through a duplicate, so the caller may close its
   own at once. Reads start at offset 0 whatever the descriptor's position.
   Errors as ostrel_dat_open, a PathError naming the descriptor as
   "/dev/fd/N". Concurrent: with anything. */
OSTREL_DAT_API int ostrel_dat_open_fd(int fd, int read_method, ostrel_dat_archive **out,
                                      ostrel_dat_error **error);

/* Closes the archive and frees everything it holds; NULL is ignored. Tables
   read from it stay valid. Concurrent: with nothing else on this archive. */
OSTREL_DAT_API void ostrel_dat_close(ostrel_dat_archive *archive);

/* ---- The header and the directory ------------------------------------- */

/* The 80-byte header at file offset 320, field by field. */
typedef struct ostrel_dat_header {
  uint32_t magic, block_size, file_size, dataset, subset, free_head, free_tail, free_count,
      root_offset, new_lru, old_lru, use_lru, master_map_id, engine_version, game_version;
  uint8_t version_string[16];
  uint32_t version_minor;
} ostrel_dat_header;

/* One entry of the directory. Bit 0 of bit_flags marks stored bytes that are
   compressed; `size` is the stored size. */
typedef struct ostrel_dat_entry {
  uint32_t bit_flags, id, offset, size, timestamp, version;
} ostrel_dat_entry;

/* Archive kinds, as ostrel_dat_kind gives them. */
enum {
  OSTREL_DAT_KIND_PORTAL = 0,
  OSTREL_DAT_KIND_CELL = 1,
  OSTREL_DAT_KIND_LOCAL = 2,
  OSTREL_DAT_KIND_UNKNOWN = 3
};

/* Copies the header into *out (all zero for a NULL archive). Concurrent: with
   any read of the archive. */
OSTREL_DAT_API void ostrel_dat_get_header(const ostrel_dat_archive *a, ostrel_dat_header *out);
/* The archive's kind: Portal 0, Cell 1, Local 2, Unknown 3. */
OSTREL_DAT_API uint32_t ostrel_dat_kind(const ostrel_dat_archive *a);
/* The number of files in the directory. */
OSTREL_DAT_API size_t ostrel_dat_file_count(const ostrel_dat_archive *a);
/* The entry at `index` in ascending id order, 0 <= index < file_count.
   OSTREL_DAT_FAILED (and *out untouched) for an index out of range or a NULL
   argument. Concurrent: with any read of the archive. */
OSTREL_DAT_API int ostrel_dat_file_at(const ostrel_dat_archive *a, size_t index,
                                      ostrel_dat_entry *out);
/* The entry of file `id`; NotFound, with the message of the C++ get_file,
   when the directory has none. Concurrent: with any read of the archive. */
OSTREL_DAT_API int ostrel_dat_find(const ostrel_dat_archive *a, uint32_t id, ostrel_dat_entry *out,
                                   ostrel_dat_error **error);
/* The file type of identifier `id` in an archive of kind `kind` (a kind above
   3 counts as Unknown): the value of the C++ DatFileType, e.g. 0x23 for a
   string table. */
OSTREL_DAT_API uint32_t ostrel_dat_file_type(uint32_t id, uint32_t kind);

/* ---- Reading files ---------------------------------------------------- */

/* The bytes of file `id`, expanded when stored compressed, as the C++
   get_file gives them. Always sets *size to the byte count (when the fetch
   succeeds); copies into `buffer` only when capacity >= *size, else returns
   OSTREL_DAT_SHORT_BUFFER and leaves the buffer untouched. A NULL buffer with
   capacity 0 asks for the size. Errors: NotFound, and those of the fetch (Io,
   Corruption).

   Each thread keeps the last file it fetched, and the buffer it was fetched
   into (as large as the largest file the thread has fetched), so that asking
   for the size and then reading the bytes fetches once. Concurrent: with any
   read of the archive. */
OSTREL_DAT_API int ostrel_dat_read_file(const ostrel_dat_archive *a, uint32_t id, uint8_t *buffer,
                                        size_t capacity, size_t *size, ostrel_dat_error **error);

/* The same for the stored bytes as they lie in the archive, never expanded,
   as the C++ get_stored_file gives them. */
OSTREL_DAT_API int ostrel_dat_read_stored(const ostrel_dat_archive *a, uint32_t id,
                                          uint8_t *buffer, size_t capacity, size_t *size,
                                          ostrel_dat_error **error);

/* ---- String tables ---------------------------------------------------- */

/* Fetches file `id` and reads it as a string table. A payload with bytes
   after the table's last entry is an error. Errors: those of the fetch,
   passed through unchanged (NotFound, Io, ...); BinRead, with its position in
   the payload, for a payload that is not a table; BinRead, with the position
   where the table ended, for bytes after it. Concurrent: with any read of the
   archive. */
OSTREL_DAT_API int ostrel_dat_string_table_read(const ostrel_dat_archive *a, uint32_t id,
                                                ostrel_dat_string_table **out,
                                                ostrel_dat_error **error);
/* Reads a string table from the start of `data`. Bytes after the table are
   allowed here: *consumed (when `consumed` is not NULL) receives the bytes
   the table occupies. Errors: BinRead with its position. The table copies
   what it needs; `data` may be freed afterwards. Concurrent: with anything. */
OSTREL_DAT_API int ostrel_dat_string_table_parse(const uint8_t *data, size_t size,
                                                 ostrel_dat_string_table **out, size_t *consumed,
                                                 ostrel_dat_error **error);
/* Frees the table; NULL is ignored. */
OSTREL_DAT_API void ostrel_dat_string_table_free(ostrel_dat_string_table *t);

/* The table as stored: its id and language, then its entries in ascending
   key order, one per key (a key stored twice keeps its last entry). `entry`
   counts from 0 to count - 1. Concurrent: with any other read of the table. */
OSTREL_DAT_API uint32_t ostrel_dat_string_table_id(const ostrel_dat_string_table *t);
OSTREL_DAT_API uint32_t ostrel_dat_string_table_language(const ostrel_dat_string_table *t);
OSTREL_DAT_API size_t ostrel_dat_string_table_count(const ostrel_dat_string_table *t);
OSTREL_DAT_API uint32_t ostrel_dat_string_table_key(const ostrel_dat_string_table *t,
                                                    size_t entry);
OSTREL_DAT_API uint32_t ostrel_dat_string_table_data_id(const ostrel_dat_string_table *t,
                                                        size_t entry);
/* The entry's flag byte: 1 when stored non-zero, else 0. */
OSTREL_DAT_API int ostrel_dat_string_table_flag(const ostrel_dat_string_table *t, size_t entry);
/* The entry's texts, in stored order. A text is UTF-8 (unpaired surrogates
   become U+FFFD) of *length bytes, which may include NUL bytes; a NUL byte
   not counted in *length follows it. Valid until the table is freed. NULL,
   with *length 0, for an index out of range. `length` may be NULL. */
OSTREL_DAT_API size_t ostrel_dat_string_table_variant_count(const ostrel_dat_string_table *t,
                                                            size_t entry);
OSTREL_DAT_API const char *ostrel_dat_string_table_variant(const ostrel_dat_string_table *t,
                                                           size_t entry, size_t variant,
                                                           size_t *length);
/* The entry's variables, in stored order. */
OSTREL_DAT_API size_t ostrel_dat_string_table_variable_count(const ostrel_dat_string_table *t,
                                                             size_t entry);
OSTREL_DAT_API uint32_t ostrel_dat_string_table_variable(const ostrel_dat_string_table *t,
                                                         size_t entry, size_t index);

/* ---- Decoding primitives, for people who write tools ------------------ */

/* Reads one packed integer from the start of `data`: 1, 2 or 4 bytes, chosen
   by the top two bits of the first byte, for values up to 0x3FFFFFFF. On
   success *value receives it and *consumed (when not NULL) its width. A value
   cut short fails with BinRead at the position of the read that ran out.
   Concurrent: with anything. */
OSTREL_DAT_API int ostrel_dat_read_compressed_u32(const uint8_t *data, size_t size,
                                                  uint32_t *value, size_t *consumed,
                                                  ostrel_dat_error **error);

/* The most bytes ostrel_dat_decompress_lrs gives for `input`: the size its
   first 4 bytes declare, lowered to what its token stream can produce; the
   input's size when it has fewer than 4 bytes. 0 for a NULL input. */
OSTREL_DAT_API uint64_t ostrel_dat_decompress_lrs_bound(const uint8_t *input, size_t size);

/* Expands a compressed payload (4 bytes of declared size, then the token
   stream), as the C++ decompress_lrs does: it never fails on bad input,
   which gives a shorter output; an input of fewer than 4 bytes is its own
   expansion. The buffer protocol is ostrel_dat_read_file's: *size is set,
   the bytes are copied when capacity >= *size, else OSTREL_DAT_SHORT_BUFFER.
   Fails only on a NULL argument or when memory runs out. Concurrent: with
   anything. */
OSTREL_DAT_API int ostrel_dat_decompress_lrs(const uint8_t *input, size_t input_size,
                                             uint8_t *buffer, size_t capacity, size_t *size,
                                             ostrel_dat_error **error);

/* ---- Engines ----------------------------------------------------------- */

/* What a problem found by ostrel_dat_check is about. */
enum {
  OSTREL_DAT_CHECK_HEADER = 0,       /* a header field */
  OSTREL_DAT_CHECK_CHAIN = 1,        /* a file's chain of blocks does not read in full */
  OSTREL_DAT_CHECK_EXPANSION = 2,    /* a compressed payload does not expand to its declared size */
  OSTREL_DAT_CHECK_STRING_TABLE = 3, /* a table does not parse, leaves bytes, or names another id */
  OSTREL_DAT_CHECK_INTERNAL = 4      /* the check itself failed */
};

/* One problem, valid during the callback only. */
typedef struct ostrel_dat_check_problem {
  uint32_t kind;       /* OSTREL_DAT_CHECK_* */
  uint32_t has_id;     /* 0 for a header problem, which names no file */
  uint32_t id;         /* the file */
  const char *message; /* UTF-8, NUL-terminated, e.g. "expands to 10 of the 20 bytes it declares" */
  size_t message_length;
} ostrel_dat_check_problem;

/* Called once per problem; returns 0 to go on, anything else to stop the
   check. */
typedef int (*ostrel_dat_check_callback)(const ostrel_dat_check_problem *problem, void *user);

/* What the check saw. */
typedef struct ostrel_dat_check_summary {
  uint64_t files;               /* checked */
  uint64_t compressed;
  uint64_t string_tables;
  uint64_t header_problems;
  uint64_t problems;            /* of files */
  uint64_t files_with_problems;
  uint32_t stopped;             /* 1 when the callback stopped the check */
} ostrel_dat_check_summary;

/* Checks the archive as `ostrel-dat check` does: the header agrees with the
   file, every chain reads in full, compressed payloads expand to their
   declared size, and string tables parse to their last byte and name their
   own id. Files are checked on `jobs` threads (0 counts as 1); `callback`
   (which may be NULL) is called on the calling thread for each problem, the
   header's first, then the files' by ascending id, the same whatever the
   thread count. `summary` may be NULL. A damaged archive is not a failure:
   OSTREL_DAT_OK with its problems. Fails only on a bad argument, when memory
   runs out, or in a library built without its engines. Concurrent: with any
   read of the archive. */
OSTREL_DAT_API int ostrel_dat_check(const ostrel_dat_archive *a, unsigned jobs,
                                    ostrel_dat_check_callback callback, void *user,
                                    ostrel_dat_check_summary *summary, ostrel_dat_error **error);

/* Flags of ostrel_dat_search. */
enum {
  OSTREL_DAT_SEARCH_IGNORE_CASE = 1,   /* Unicode simple case folding */
  OSTREL_DAT_SEARCH_FIXED_STRINGS = 2, /* the pattern is a literal, not a regular expression */
  OSTREL_DAT_SEARCH_WHOLE_WORDS = 4    /* a match must not touch a letter, digit or '_' */
};

/* A match: byte offsets into the hit's text, end exclusive. */
typedef struct ostrel_dat_span {
  size_t begin, end;
} ostrel_dat_span;

/* One hit, valid during the callback only. */
typedef struct ostrel_dat_search_hit {
  uint32_t id;      /* the file */
  uint32_t type;    /* its file type, as ostrel_dat_file_type gives it */
  uint32_t in_text; /* 1: a string table's text; 0: a match in a file's expanded bytes */
  uint32_t key;     /* in a text: the entry's key and the text's index among its texts */
  uint32_t variant;
  uint64_t offset;  /* in bytes: where the match starts in the expanded file */
  const char *text; /* the whole text (UTF-8), or the matched bytes */
  size_t text_length;
  const ostrel_dat_span *matches; /* every match in `text`, left to right */
  size_t match_count;
} ostrel_dat_search_hit;

/* Called once per hit; returns 0 to go on, anything else to stop. */
typedef int (*ostrel_dat_search_callback)(const ostrel_dat_search_hit *hit, void *user);

typedef struct ostrel_dat_search_summary {
  uint64_t hits;     /* handed to the callback */
  uint64_t problems; /* files that could not be searched */
  uint32_t stopped;  /* 1 when the callback stopped the search */
} ostrel_dat_search_summary;

/* Searches the archive as `ostrel-dat search` does, with `pattern` (RE2
   syntax, or a literal with OSTREL_DAT_SEARCH_FIXED_STRINGS; `length` bytes
   of UTF-8): the texts of string tables, or, for the file types listed in
   `types` (`type_count` of them; none means string tables), the expanded
   bytes of files of other types. Runs on `jobs` threads (0 counts as 1) and
   calls `callback` on the calling thread for each hit: by file id, then key
   and text, or offset, the same whatever the thread count. `summary` may be
   NULL. A pattern that does not compile fails with the kind Other and the
   reason. Fails otherwise only on a bad argument, when memory runs out, or
   in a library built without its engines. Concurrent: with any read of the
   archive. */
OSTREL_DAT_API int ostrel_dat_search(const ostrel_dat_archive *a, const char *pattern,
                                     size_t length, uint32_t flags, const uint32_t *types,
                                     size_t type_count, unsigned jobs,
                                     ostrel_dat_search_callback callback, void *user,
                                     ostrel_dat_search_summary *summary,
                                     ostrel_dat_error **error);

/* How a file differs, in ostrel_dat_diff_file.change. */
enum {
  OSTREL_DAT_DIFF_ADDED = 0,    /* only in the new archive */
  OSTREL_DAT_DIFF_REMOVED = 1,  /* only in the old archive */
  OSTREL_DAT_DIFF_CHANGED = 2,  /* its expanded bytes differ (keys: its texts or data) */
  OSTREL_DAT_DIFF_METADATA = 3  /* the same expanded bytes under a different entry */
};

/* The entry fields that differ, as bits of ostrel_dat_diff_file.fields. */
enum {
  OSTREL_DAT_DIFF_FIELD_FLAGS = 1,       /* flag bits other than compression */
  OSTREL_DAT_DIFF_FIELD_COMPRESSION = 2, /* the compression flag, or the stored bytes */
  OSTREL_DAT_DIFF_FIELD_TIMESTAMP = 4,
  OSTREL_DAT_DIFF_FIELD_VERSION = 8
};

/* Flags of ostrel_dat_diff. */
enum {
  OSTREL_DAT_DIFF_NO_KEYS = 1 /* compare string tables as files only, not key by key */
};

/* Why a file could not be compared, in ostrel_dat_diff_problem.kind. */
enum {
  OSTREL_DAT_DIFF_UNREADABLE = 0, /* it could not be read: whether it changed is unknown */
  OSTREL_DAT_DIFF_NOT_A_TABLE = 1 /* a string table that does not parse: its keys are not compared */
};

/* The result of ostrel_dat_diff: plain data the caller walks by index. */
typedef struct ostrel_dat_diff_result ostrel_dat_diff_result;

/* One archive's copy of a file that differs. */
typedef struct ostrel_dat_diff_side {
  uint32_t present; /* 0 on the side a file was added to or removed from */
  ostrel_dat_entry entry;
  uint64_t size; /* expanded bytes */
  uint64_t hash; /* XXH3-64 of the expanded bytes, as `ostrel-dat diff` prints it */
} ostrel_dat_diff_side;

typedef struct ostrel_dat_diff_file {
  uint32_t id;
  uint32_t type;   /* in the new archive when present there, as ostrel_dat_file_type gives it */
  uint32_t change; /* OSTREL_DAT_DIFF_ADDED ... OSTREL_DAT_DIFF_METADATA */
  uint32_t fields; /* OSTREL_DAT_DIFF_FIELD_* bits of the entry fields that differ */
  ostrel_dat_diff_side old_file, new_file;
} ostrel_dat_diff_file;

/* One side of a key that differs; its texts and variables are read with
   ostrel_dat_diff_key_text and ostrel_dat_diff_key_variable. */
typedef struct ostrel_dat_diff_string {
  uint32_t present; /* 0 on the side a key was added to or removed from */
  uint32_t data_id;
  int flag;
  size_t text_count;
  size_t variable_count;
} ostrel_dat_diff_string;

typedef struct ostrel_dat_diff_key {
  uint32_t table;  /* the string table's file id */
  uint32_t key;
  uint32_t change; /* OSTREL_DAT_DIFF_ADDED, _REMOVED or _CHANGED */
  ostrel_dat_diff_string old_entry, new_entry;
} ostrel_dat_diff_key;

typedef struct ostrel_dat_diff_problem {
  uint32_t id;
  uint32_t in_new;     /* 1: the file of the new archive; 0: of the old one */
  uint32_t kind;       /* OSTREL_DAT_DIFF_UNREADABLE or OSTREL_DAT_DIFF_NOT_A_TABLE */
  const char *message; /* UTF-8, NUL-terminated, valid while the result lives */
  size_t message_length;
} ostrel_dat_diff_problem;

/* Compares two archives as `ostrel-dat diff` does: every file by expanded
   content (equal content under a different entry is a metadata change;
   where a file lies is not a difference) and, unless
   OSTREL_DAT_DIFF_NO_KEYS, every string table key by key. `types`
   (`type_count` file types; none means all) selects the files compared.
   Runs on `jobs` threads (0 counts as 1); the result is the same whatever
   their number. *out receives the result, to free with ostrel_dat_diff_free.
   Damaged files are not a failure: they are the result's problems. Fails
   only on a bad argument, when memory runs out, or in a library built
   without its engines. Concurrent: with any read of either archive. */
OSTREL_DAT_API int ostrel_dat_diff(const ostrel_dat_archive *old_archive,
                                   const ostrel_dat_archive *new_archive, const uint32_t *types,
                                   size_t type_count, uint32_t flags, unsigned jobs,
                                   ostrel_dat_diff_result **out, ostrel_dat_error **error);
/* Accepts NULL. */
OSTREL_DAT_API void ostrel_dat_diff_free(ostrel_dat_diff_result *d);

/* The files that differ, by ascending id; the keys that differ, by
   ascending table, then key; the files that could not be compared, by
   ascending id, the old archive's before the new one's. The two archives
   hold the same files when no file differs and there is no problem. 0 for
   a NULL result. The accessors below read the result only, so any number of
   threads may call them at once; none may run with ostrel_dat_diff_free. */
OSTREL_DAT_API size_t ostrel_dat_diff_file_count(const ostrel_dat_diff_result *d);
OSTREL_DAT_API size_t ostrel_dat_diff_key_count(const ostrel_dat_diff_result *d);
OSTREL_DAT_API size_t ostrel_dat_diff_problem_count(const ostrel_dat_diff_result *d);

/* Item `index` into *out: OSTREL_DAT_OK, or OSTREL_DAT_FAILED (and *out
   untouched) for an index out of range or a NULL argument. */
OSTREL_DAT_API int ostrel_dat_diff_file_at(const ostrel_dat_diff_result *d, size_t index,
                                           ostrel_dat_diff_file *out);
OSTREL_DAT_API int ostrel_dat_diff_key_at(const ostrel_dat_diff_result *d, size_t index,
                                          ostrel_dat_diff_key *out);
OSTREL_DAT_API int ostrel_dat_diff_problem_at(const ostrel_dat_diff_result *d, size_t index,
                                              ostrel_dat_diff_problem *out);

/* Text `text` of key item `index`, on the new side when `new_side` is not 0
   (UTF-8, NUL-terminated, and it may hold NUL: *length receives its byte
   count), valid while the result lives; NULL for an index out of range or a
   side without the key. */
OSTREL_DAT_API const char *ostrel_dat_diff_key_text(const ostrel_dat_diff_result *d, size_t index,
                                                    int new_side, size_t text, size_t *length);
/* Variable `variable` of key item `index` on that side; 0 out of range. */
OSTREL_DAT_API uint32_t ostrel_dat_diff_key_variable(const ostrel_dat_diff_result *d, size_t index,
                                                     int new_side, size_t variable);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_DAT_H */
