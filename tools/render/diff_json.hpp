// A comparison of two archives as JSON: the document `diff --json` prints,
// built from the pieces below, which the viewer sends one by one as it pages
// through a comparison.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "ostrel_dat/ops/archive_diff.hpp"

namespace ostrel_dat::render {

// {"old", "new", "equal", "summary", "files", "strings", "problems"}.
nlohmann::ordered_json diff_json(const ops::ArchiveDiff& diff, std::string_view old_name,
                                 std::string_view new_name);

// One element of "files": id, id_hex, type, change, old_size, new_size
// (expanded bytes), old_stored_size, new_stored_size, old_hash, new_hash,
// fields; null for the side a file lacks.
nlohmann::ordered_json diff_file_json(const ops::FileDiff& file);

// One element of "strings": table, key, change, and old/new texts,
// variables and data IDs; texts and variables are empty lists on the side a
// key lacks.
nlohmann::ordered_json diff_key_json(const ops::KeyDiff& key);

// One element of "problems": id, id_hex, archive ("old" or "new"), message.
nlohmann::ordered_json diff_problem_json(const ops::DiffProblem& problem);

// "summary": the files and keys that differ, counted by change, and the
// files that could not be read ("unreadable").
nlohmann::ordered_json diff_summary_json(const ops::ArchiveDiff& diff);

}  // namespace ostrel_dat::render
