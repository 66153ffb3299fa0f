// Comparison of two archives, file by file and, for string tables, key by
// key. The result is plain data in ascending identifier order.
//
// A file present in both archives is compared by content, meaning its
// expanded bytes: first by stored bytes (equal stored bytes under the same
// compression flag are equal content, with nothing to expand), else by
// content hash of the expanded bytes and, when the hashes agree, byte by
// byte. Equal content under a different entry is a metadata change. Where a
// file lies in the archive (its offset) is layout, not a difference. Entries
// of one archive that share a chain are read and expanded once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table.hpp"

namespace ostrel_dat::ops {

struct DiffOptions {
  std::vector<DatFileType> types;  // only files of these types; empty for all
  bool keys = true;                // compare string tables key by key
  unsigned jobs = 1;
  // A request ends the comparison soon after, between two files or two
  // keys; the result then holds whole files only, in order up to where it
  // stopped, and says it was cancelled.
  std::stop_token stop;
};

enum class FileChange : std::uint8_t {
  Added,     // only in the new archive
  Removed,   // only in the old archive
  Changed,   // expanded content differs
  Metadata,  // same content, different entry
};

// One archive's copy of a file that differs.
struct FileSide {
  DatFileEntry entry;
  std::uint64_t size = 0;  // expanded bytes
  std::uint64_t hash = 0;  // content_hash of the expanded bytes
};

// Entry fields a metadata change names.
inline constexpr std::string_view kFieldFlags = "flags";              // bits other than compression
inline constexpr std::string_view kFieldCompression = "compression";  // flag, or stored bytes
inline constexpr std::string_view kFieldTimestamp = "timestamp";
inline constexpr std::string_view kFieldVersion = "version";

struct FileDiff {
  std::uint32_t id = 0;
  DatFileType type = DatFileType::Unknown;  // in the new archive when present there
  FileChange change = FileChange::Changed;
  std::optional<FileSide> old_file;      // absent when Added
  std::optional<FileSide> new_file;      // absent when Removed
  std::vector<std::string_view> fields;  // the entry fields that differ, in the order above
};

enum class KeyChange : std::uint8_t { Added, Removed, Changed };

struct KeyDiff {
  std::uint32_t table = 0;
  std::uint32_t key = 0;
  KeyChange change = KeyChange::Changed;
  std::optional<StringTableString> old_entry;  // absent when Added
  std::optional<StringTableString> new_entry;  // absent when Removed
};

enum class DiffProblemKind : std::uint8_t {
  Unreadable,  // the file could not be read, so whether it changed is unknown
  NotATable,   // a string table that does not parse, whose keys are then not compared
};

struct DiffProblem {
  std::uint32_t id = 0;
  bool in_new = false;  // which archive
  std::string message;
  DiffProblemKind kind = DiffProblemKind::Unreadable;
};

struct ArchiveDiff {
  std::vector<FileDiff> files;        // by ascending id
  std::vector<KeyDiff> keys;          // by ascending table, then key
  std::vector<DiffProblem> problems;  // by ascending id, old before new
  bool cancelled = false;             // stopped through DiffOptions::stop

  // Known to hold the same files: none differs, and none that might was
  // left unread or unparsed.
  bool equal() const noexcept { return files.empty() && problems.empty(); }
};

// Compares every file of the two archives (of the selected types) on
// `options.jobs` threads; the result does not depend on their number.
ArchiveDiff diff_archives(const DatDatabase& old_db, const DatDatabase& new_db,
                          const DiffOptions& options);

std::string_view change_name(FileChange change);
std::string_view change_name(KeyChange change);

// How many files and keys differ each way, indexed by the change.
std::array<std::size_t, 4> files_by_change(const ArchiveDiff& diff);
std::array<std::size_t, 3> keys_by_change(const ArchiveDiff& diff);

// Files that could not be read in either archive, each counted once: a
// difference the comparison could not settle.
std::size_t unreadable_files(const ArchiveDiff& diff);

}  // namespace ostrel_dat::ops
