// A comparison as the document `diff --json` prints, and its pieces, which
// the viewer sends page by page.
#include "diff_json.hpp"

#include "json_output.hpp"
#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/archive_files.hpp"

namespace ostrel_dat::render {
namespace {

using ops::DiffProblem;
using ops::FileChange;
using ops::FileDiff;
using ops::KeyChange;
using ops::KeyDiff;

// Null when the file is absent on that side, otherwise the number; callers pass 0 for an absent
// side only so that they never dereference an empty optional.
nlohmann::ordered_json side_number(const std::optional<ops::FileSide>& side, std::uint64_t value) {
  return side ? nlohmann::ordered_json(value) : nullptr;
}

}  // namespace

// For an added file every old_ field is null and for a removed file every new_ field is; the
// hashes follow the same rule through their own ternaries.
nlohmann::ordered_json diff_file_json(const FileDiff& f) {
  nlohmann::ordered_json out;
  put_id(out, "id", f.id);
  out["type"] = ops::type_name(f.type);
  out["change"] = ops::change_name(f.change);
  out["old_size"] = side_number(f.old_file, f.old_file ? f.old_file->size : 0);
  out["new_size"] = side_number(f.new_file, f.new_file ? f.new_file->size : 0);
  out["old_stored_size"] = side_number(f.old_file, f.old_file ? f.old_file->entry.size : 0);
  out["new_stored_size"] = side_number(f.new_file, f.new_file ? f.new_file->entry.size : 0);
  out["old_hash"] = f.old_file ? nlohmann::ordered_json(hex64(f.old_file->hash)) : nullptr;
  out["new_hash"] = f.new_file ? nlohmann::ordered_json(hex64(f.new_file->hash)) : nullptr;
  out["fields"] = f.fields;
  return out;
}

nlohmann::ordered_json diff_key_json(const KeyDiff& k) {
  // An empty entry stands in for a missing side, so texts and variables come out as empty arrays;
  // the data IDs test the pointer instead, giving null rather than 0.
  static const StringTableString kNone;
  const StringTableString& old_entry = k.old_entry ? *k.old_entry : kNone;
  const StringTableString& new_entry = k.new_entry ? *k.new_entry : kNone;
  nlohmann::ordered_json out;
  put_id(out, "table", k.table);
  put_id(out, "key", k.key);
  out["change"] = ops::change_name(k.change);
  out["old"] = old_entry.strings;
  out["new"] = new_entry.strings;
  out["old_variables"] = old_entry.variables;
  out["new_variables"] = new_entry.variables;
  out["old_data_id"] = k.old_entry ? nlohmann::ordered_json(old_entry.data_id) : nullptr;
  out["new_data_id"] = k.new_entry ? nlohmann::ordered_json(new_entry.data_id) : nullptr;
  return out;
}

nlohmann::ordered_json diff_problem_json(const DiffProblem& p) {
  nlohmann::ordered_json problem;
  put_id(problem, "id", p.id);
  problem["archive"] = p.in_new ? "new" : "old";
  problem["message"] = p.message;
  return problem;
}

nlohmann::ordered_json diff_summary_json(const ops::ArchiveDiff& diff) {
  nlohmann::ordered_json summary;
  const auto file_counts = ops::files_by_change(diff);
  // Each count is looked up by the enum's integer value, so the arrays from files_by_change and
  // keys_by_change must be indexed in the enums' order.
  for (FileChange c :
       {FileChange::Added, FileChange::Removed, FileChange::Changed, FileChange::Metadata}) {
    summary[std::string(ops::change_name(c))] = file_counts[static_cast<std::size_t>(c)];
  }
  const auto key_counts = ops::keys_by_change(diff);
  for (KeyChange c : {KeyChange::Added, KeyChange::Removed, KeyChange::Changed}) {
    // The "keys_" prefix keeps key counts apart from file counts that share a change name such as
    // "added".
    summary["keys_" + std::string(ops::change_name(c))] = key_counts[static_cast<std::size_t>(c)];
  }
  summary["unreadable"] = ops::unreadable_files(diff);
  return summary;
}

// Files, keys and problems appear in the order the diff holds them, and ordered_json keeps the
// top-level fields in insertion order.
nlohmann::ordered_json diff_json(const ops::ArchiveDiff& diff, std::string_view old_name,
                                 std::string_view new_name) {
  auto files = nlohmann::ordered_json::array();
  for (const FileDiff& f : diff.files)
    files.push_back(diff_file_json(f));
  auto keys = nlohmann::ordered_json::array();
  for (const KeyDiff& k : diff.keys)
    keys.push_back(diff_key_json(k));
  auto problems = nlohmann::ordered_json::array();
  for (const DiffProblem& p : diff.problems)
    problems.push_back(diff_problem_json(p));
  nlohmann::ordered_json out;
  out["old"] = old_name;
  out["new"] = new_name;
  out["equal"] = diff.equal();
  out["summary"] = diff_summary_json(diff);
  out["files"] = std::move(files);
  out["strings"] = std::move(keys);
  out["problems"] = std::move(problems);
  return out;
}

}  // namespace ostrel_dat::render
