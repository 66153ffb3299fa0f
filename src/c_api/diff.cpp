// The diff engine behind the C API: the engine's result kept whole inside
// the handle, so that every accessor is an index and every text a pointer
// into it.
#include <memory>

#include "c_api/handles.hpp"

#if defined(OSTREL_DAT_C_API_ENGINES)
#include "ostrel_dat/ops/archive_diff.hpp"

using ostrel_dat::ops::DiffProblemKind;
using ostrel_dat::ops::FileChange;
using ostrel_dat::ops::KeyChange;
// The accessors cast the engine's enums straight to numbers. FileChange and KeyChange both map
// onto the same added, removed and changed constants, so the two enums must keep matching values.
static_assert(static_cast<int>(FileChange::Added) == OSTREL_DAT_DIFF_ADDED);
static_assert(static_cast<int>(FileChange::Removed) == OSTREL_DAT_DIFF_REMOVED);
static_assert(static_cast<int>(FileChange::Changed) == OSTREL_DAT_DIFF_CHANGED);
static_assert(static_cast<int>(FileChange::Metadata) == OSTREL_DAT_DIFF_METADATA);
static_assert(static_cast<int>(KeyChange::Added) == OSTREL_DAT_DIFF_ADDED);
static_assert(static_cast<int>(KeyChange::Removed) == OSTREL_DAT_DIFF_REMOVED);
static_assert(static_cast<int>(KeyChange::Changed) == OSTREL_DAT_DIFF_CHANGED);
static_assert(static_cast<int>(DiffProblemKind::Unreadable) == OSTREL_DAT_DIFF_UNREADABLE);
static_assert(static_cast<int>(DiffProblemKind::NotATable) == OSTREL_DAT_DIFF_NOT_A_TABLE);

// The handle owns the whole diff. Every message and key text pointer an accessor returns points
// into it and stays valid until ostrel_dat_diff_free.
struct ostrel_dat_diff_result {
  ostrel_dat::ops::ArchiveDiff result;
};
#else
// Without the engines the type still exists, so ostrel_dat_diff_free still links.
struct ostrel_dat_diff_result {};
#endif

using namespace ostrel_dat;
using namespace ostrel_dat::c_api;

#if defined(OSTREL_DAT_C_API_ENGINES)
namespace {

// Each field name is compared with the engine's name constants. A name matching none adds no bit,
// and a repeated name sets the same bit again.
std::uint32_t field_bits(const std::vector<std::string_view>& fields) {
  std::uint32_t bits = 0;
  for (const std::string_view field : fields) {
    if (field == ops::kFieldFlags) bits |= OSTREL_DAT_DIFF_FIELD_FLAGS;
    if (field == ops::kFieldCompression) bits |= OSTREL_DAT_DIFF_FIELD_COMPRESSION;
    if (field == ops::kFieldTimestamp) bits |= OSTREL_DAT_DIFF_FIELD_TIMESTAMP;
    if (field == ops::kFieldVersion) bits |= OSTREL_DAT_DIFF_FIELD_VERSION;
  }
  return bits;
}

// A missing side comes back all zero, including its present flag. A present side sets the flag to
// 1 and copies the entry in the order to_c uses for ostrel_dat_entry.
ostrel_dat_diff_side side_from(const std::optional<ops::FileSide>& side) {
  if (!side) return {};
  const DatFileEntry& e = side->entry;
  return {
      1U, {e.bit_flags, e.id, e.offset, e.size, e.timestamp, e.version}, side->size, side->hash};
}

// The string and variable counts here are the bounds that ostrel_dat_diff_key_text and
// ostrel_dat_diff_key_variable check their indexes against.
ostrel_dat_diff_string string_from(const std::optional<StringTableString>& entry) {
  if (!entry) return {};
  return {1U, entry->data_id, entry->is_var_name_table_worth_packing ? 1 : 0, entry->strings.size(),
          entry->variables.size()};
}

// The side of key item `index`, or null.
const StringTableString* key_side(const ostrel_dat_diff_result* d, std::size_t index,
                                  int new_side) {
  if (d == nullptr || index >= d->result.keys.size()) return nullptr;
  const ops::KeyDiff& key = d->result.keys[index];
  // Any nonzero new_side picks the new archive's entry, and 0 picks the old one.
  const auto& side = new_side != 0 ? key.new_entry : key.old_entry;
  return side ? &*side : nullptr;
}

}  // namespace
#endif

extern "C" {

// Compares the two open archives and hands the result back through out as a handle that the caller
// frees with ostrel_dat_diff_free. Both archives are only read.
int ostrel_dat_diff(const ostrel_dat_archive* old_archive, const ostrel_dat_archive* new_archive,
                    const uint32_t* types, size_t type_count, uint32_t flags, unsigned jobs,
                    ostrel_dat_diff_result** out, ostrel_dat_error** error) {
  return guarded(error, [&]() -> int {
    constexpr const char* kFunction = "ostrel_dat_diff";
    if (old_archive == nullptr) return fail_argument(error, kFunction, "old_archive is NULL");
    if (new_archive == nullptr) return fail_argument(error, kFunction, "new_archive is NULL");
    // A null types array is accepted only with a count of 0.
    if (types == nullptr && type_count != 0)
      return fail_argument(error, kFunction, "types is NULL");
    if (out == nullptr) return fail_argument(error, kFunction, "out is NULL");
#if defined(OSTREL_DAT_C_API_ENGINES)
    ops::DiffOptions options;
    // The type numbers are copied in the order given.
    for (std::size_t i = 0; i < type_count; ++i)
      options.types.push_back(static_cast<DatFileType>(types[i]));
    // Key items are compared unless OSTREL_DAT_DIFF_NO_KEYS is set. For example, flags equal to
    // OSTREL_DAT_DIFF_NO_KEYS gives keys false.
    options.keys = (flags & OSTREL_DAT_DIFF_NO_KEYS) == 0;
    options.jobs = jobs == 0 ? 1 : jobs;
    // The handle reaches *out only after diff_archives returns. Until then the unique_ptr owns it
    // and frees it if diff_archives throws, and *out keeps whatever the caller had put there.
    auto diff = std::make_unique<ostrel_dat_diff_result>();
    diff->result = ops::diff_archives(old_archive->db, new_archive->db, options);
    *out = diff.release();
    return OSTREL_DAT_OK;
#else
    (void)flags;
    (void)jobs;
    return fail_argument(error, kFunction, "this library was built without its engines");
#endif
  });
}

// Deleting null does nothing, so freeing a null handle is allowed.
void ostrel_dat_diff_free(ostrel_dat_diff_result* d) {
  delete d;
}

#if defined(OSTREL_DAT_C_API_ENGINES)
// These three counts return 0 for a null handle and are the index bounds for the matching _at
// accessors.
size_t ostrel_dat_diff_file_count(const ostrel_dat_diff_result* d) {
  return d != nullptr ? d->result.files.size() : 0;
}

size_t ostrel_dat_diff_key_count(const ostrel_dat_diff_result* d) {
  return d != nullptr ? d->result.keys.size() : 0;
}

size_t ostrel_dat_diff_problem_count(const ostrel_dat_diff_result* d) {
  return d != nullptr ? d->result.problems.size() : 0;
}

// Returns OSTREL_DAT_FAILED without an error object for a null handle, a null out or an index past
// the count.
int ostrel_dat_diff_file_at(const ostrel_dat_diff_result* d, size_t index,
                            ostrel_dat_diff_file* out) {
  if (d == nullptr || out == nullptr || index >= d->result.files.size()) return OSTREL_DAT_FAILED;
  const ops::FileDiff& file = d->result.files[index];
  *out = {file.id,
          static_cast<std::uint32_t>(file.type),
          static_cast<std::uint32_t>(file.change),
          field_bits(file.fields),
          side_from(file.old_file),
          side_from(file.new_file)};
  return OSTREL_DAT_OK;
}

int ostrel_dat_diff_key_at(const ostrel_dat_diff_result* d, size_t index,
                           ostrel_dat_diff_key* out) {
  if (d == nullptr || out == nullptr || index >= d->result.keys.size()) return OSTREL_DAT_FAILED;
  const ops::KeyDiff& key = d->result.keys[index];
  *out = {key.table, key.key, static_cast<std::uint32_t>(key.change), string_from(key.old_entry),
          string_from(key.new_entry)};
  return OSTREL_DAT_OK;
}

int ostrel_dat_diff_problem_at(const ostrel_dat_diff_result* d, size_t index,
                               ostrel_dat_diff_problem* out) {
  if (d == nullptr || out == nullptr || index >= d->result.problems.size())
    return OSTREL_DAT_FAILED;
  const ops::DiffProblem& problem = d->result.problems[index];
  *out = {problem.id, problem.in_new ? 1U : 0U, static_cast<std::uint32_t>(problem.kind),
          problem.message.c_str(), problem.message.size()};
  return OSTREL_DAT_OK;
}

// Returns null with *length set to 0 when the handle is null, the key index is past the count, the
// chosen side is missing or text is past that side's string count. Otherwise it returns a pointer
// into the handle with the string's length.
const char* ostrel_dat_diff_key_text(const ostrel_dat_diff_result* d, size_t index, int new_side,
                                     size_t text, size_t* length) {
  const StringTableString* side = key_side(d, index, new_side);
  if (side == nullptr || text >= side->strings.size()) {
    if (length != nullptr) *length = 0;
    return nullptr;
  }
  if (length != nullptr) *length = side->strings[text].size();
  return side->strings[text].data();
}

// Returns 0 for every missing case as well as for a stored 0. Callers tell them apart by checking
// variable against the variable count that ostrel_dat_diff_key_at gives for that side.
uint32_t ostrel_dat_diff_key_variable(const ostrel_dat_diff_result* d, size_t index, int new_side,
                                      size_t variable) {
  const StringTableString* side = key_side(d, index, new_side);
  if (side == nullptr || variable >= side->variables.size()) return 0;
  return side->variables[variable];
}
#else
// Without the engines no result is ever made, so there is nothing to read.
size_t ostrel_dat_diff_file_count(const ostrel_dat_diff_result*) {
  return 0;
}
size_t ostrel_dat_diff_key_count(const ostrel_dat_diff_result*) {
  return 0;
}
size_t ostrel_dat_diff_problem_count(const ostrel_dat_diff_result*) {
  return 0;
}
// Each accessor here answers the way the engine build answers a null handle.
int ostrel_dat_diff_file_at(const ostrel_dat_diff_result*, size_t, ostrel_dat_diff_file*) {
  return OSTREL_DAT_FAILED;
}
int ostrel_dat_diff_key_at(const ostrel_dat_diff_result*, size_t, ostrel_dat_diff_key*) {
  return OSTREL_DAT_FAILED;
}
int ostrel_dat_diff_problem_at(const ostrel_dat_diff_result*, size_t, ostrel_dat_diff_problem*) {
  return OSTREL_DAT_FAILED;
}
const char* ostrel_dat_diff_key_text(const ostrel_dat_diff_result*, size_t, int, size_t,
                                     size_t* length) {
  if (length != nullptr) *length = 0;
  return nullptr;
}
uint32_t ostrel_dat_diff_key_variable(const ostrel_dat_diff_result*, size_t, int, size_t) {
  return 0;
}
#endif

}  // extern "C"
