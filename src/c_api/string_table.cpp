// The C API's string table functions: reading a table, and the accessors of
// the handle, each bounds-checked.
#include "c_api/string_table_handle.hpp"
#include "c_api/table_adapter.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::c_api;

namespace {

using Entry = ostrel_dat_string_table::Entry;

// Gives nullptr for a NULL table or an out-of-range index, so each accessor below returns 0, NULL
// or an empty result instead of indexing past `entries`.
const Entry* entry_at(const ostrel_dat_string_table* t, std::size_t entry) {
  return t != nullptr && entry < t->entries.size() ? &t->entries[entry] : nullptr;
}

// On failure the error is moved to the caller and `*out` keeps the nullptr the caller set. On
// success ownership passes to the caller, who frees the table with ostrel_dat_string_table_free.
int hand_over(std::expected<TableHandle, ostrel_dat_error>&& table, ostrel_dat_string_table** out,
              ostrel_dat_error** error) {
  if (!table) return fail(error, std::move(table.error()));
  *out = table->release();
  return OSTREL_DAT_OK;
}

}  // namespace

extern "C" {

int ostrel_dat_string_table_read(const ostrel_dat_archive* a, uint32_t id,
                                 ostrel_dat_string_table** out, ostrel_dat_error** error) {
  return guarded(error, [&]() -> int {
    constexpr const char* kFunction = "ostrel_dat_string_table_read";
    // `out` is checked first so that it can be cleared at once, and every later failure then
    // leaves the caller holding NULL.
    if (out == nullptr) return fail_argument(error, kFunction, "out is NULL");
    *out = nullptr;
    if (a == nullptr) return fail_argument(error, kFunction, "archive is NULL");
    // read_table refuses bytes after the table, while parse below allows them.
    return hand_over(read_table(a->db, id), out, error);
  });
}

int ostrel_dat_string_table_parse(const uint8_t* data, size_t size, ostrel_dat_string_table** out,
                                  size_t* consumed, ostrel_dat_error** error) {
  return guarded(error, [&]() -> int {
    constexpr const char* kFunction = "ostrel_dat_string_table_parse";
    if (out == nullptr) return fail_argument(error, kFunction, "out is NULL");
    *out = nullptr;
    // NULL data with size 0 is parsed as an empty span.
    if (data == nullptr && size != 0) return fail_argument(error, kFunction, "data is NULL");
    std::size_t used = 0;
    const int status = hand_over(parse_table(std::span(data, size), used), out, error);
    // `consumed` is written only on success and is optional. Because trailing bytes are allowed,
    // it tells the caller where the table ended.
    if (status == OSTREL_DAT_OK && consumed != nullptr) *consumed = used;
    return status;
  });
}

// Deleting NULL does nothing.
void ostrel_dat_string_table_free(ostrel_dat_string_table* t) {
  delete t;
}

uint32_t ostrel_dat_string_table_id(const ostrel_dat_string_table* t) {
  return t != nullptr ? t->id : 0;
}

uint32_t ostrel_dat_string_table_language(const ostrel_dat_string_table* t) {
  return t != nullptr ? t->language : 0;
}

size_t ostrel_dat_string_table_count(const ostrel_dat_string_table* t) {
  return t != nullptr ? t->entries.size() : 0;
}

uint32_t ostrel_dat_string_table_key(const ostrel_dat_string_table* t, size_t entry) {
  const Entry* e = entry_at(t, entry);
  return e != nullptr ? e->key : 0;
}

uint32_t ostrel_dat_string_table_data_id(const ostrel_dat_string_table* t, size_t entry) {
  const Entry* e = entry_at(t, entry);
  return e != nullptr ? e->data_id : 0;
}

// Gives exactly 0 or 1.
int ostrel_dat_string_table_flag(const ostrel_dat_string_table* t, size_t entry) {
  const Entry* e = entry_at(t, entry);
  return e != nullptr && e->flag ? 1 : 0;
}

size_t ostrel_dat_string_table_variant_count(const ostrel_dat_string_table* t, size_t entry) {
  const Entry* e = entry_at(t, entry);
  return e != nullptr ? e->text_count : 0;
}

const char* ostrel_dat_string_table_variant(const ostrel_dat_string_table* t, size_t entry,
                                            size_t variant, size_t* length) {
  const Entry* e = entry_at(t, entry);
  // An out-of-range entry or variant gives NULL and a length of 0.
  if (e == nullptr || variant >= e->text_count) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
  // text_starts always ends with one extra start, so index first_text + variant + 1 exists. For
  // example, with texts "ab\0c\0" and starts {0, 3, 5}, variant 0 is start 0 and end 2, giving
  // length 2.
  const std::size_t start = t->text_starts[e->first_text + variant];
  // The byte at `end` is the text's own NUL, so the returned pointer can also be read as a C
  // string.
  const std::size_t end = t->text_starts[e->first_text + variant + 1] - 1;  // before its NUL
  if (length != nullptr) *length = end - start;
  return t->texts.data() + start;
}

size_t ostrel_dat_string_table_variable_count(const ostrel_dat_string_table* t, size_t entry) {
  const Entry* e = entry_at(t, entry);
  return e != nullptr ? e->variable_count : 0;
}

uint32_t ostrel_dat_string_table_variable(const ostrel_dat_string_table* t, size_t entry,
                                          size_t index) {
  const Entry* e = entry_at(t, entry);
  // An out-of-range index gives 0, the same as a stored variable 0.
  return e != nullptr && index < e->variable_count ? t->variables[e->first_variable + index] : 0;
}

}  // extern "C"
