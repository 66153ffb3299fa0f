// ostrel_dat.diff: the engines' comparison of two archives, with the
// content of `ostrel-dat diff --json`.
#include <string>
#include <vector>

#include "engines.hpp"
#include "enums.hpp"
#include "ostrel_dat/ops/archive_diff.hpp"
#include "unlocked.hpp"

namespace ostrel_dat::python {
namespace {

// Uses the view's exact length, so the text need not end in NUL; bytes that are not valid UTF-8
// raise while the str is built.
py::str text(std::string_view s) {
  return {s.data(), s.size()};
}

// None when that side of the comparison has no file.
py::object side_size(const std::optional<ops::FileSide>& side) {
  return side ? py::object(py::int_(side->size)) : py::none();
}

// An empty list, not None, when that side has no entry for the key.
py::list texts(const std::optional<StringTableString>& entry) {
  py::list out;
  if (entry) {
    for (const std::string_view s : entry->strings)
      out.append(text(s));
  }
  return out;
}

// Both references are taken before the GIL is released, so neither archive can be closed under the
// comparison; ValueError if either is already closed.
py::object diff(const Archive& old_archive, const Archive& new_archive) {
  auto old_db = old_archive.database();
  auto new_db = new_archive.database();
  const ops::ArchiveDiff found = unlocked([&] {
    ops::DiffOptions options;
    options.jobs = engine_jobs();
    return ops::diff_archives(*old_db, *new_db, options);
  });

  const py::object file_diff = result_class("FileDiff");
  py::list files;
  for (const ops::FileDiff& f : found.files) {
    py::list fields;
    for (std::string_view field : f.fields)
      fields.append(text(field));
    // The arguments are passed by position, so their order is tied to the field order of the
    // FileDiff class.
    files.append(file_diff(f.id, to_python(f.type), text(ops::change_name(f.change)),
                           side_size(f.old_file), side_size(f.new_file), fields));
  }
  const py::object string_diff = result_class("StringDiff");
  py::list strings;
  for (const ops::KeyDiff& k : found.keys) {
    strings.append(string_diff(k.table, k.key, text(ops::change_name(k.change)),
                               texts(k.old_entry), texts(k.new_entry)));
  }
  const py::object diff_problem = result_class("DiffProblem");
  py::list problems;
  for (const ops::DiffProblem& p : found.problems)
    problems.append(diff_problem(p.id, p.in_new ? "new" : "old", text(p.message)));
  return result_class("Diff")(files, strings, problems);
}

}  // namespace

void add_diff(py::module_& m) {
  m.def("diff", &diff, py::arg("old"), py::arg("new"),
        "Compares two open Archives as `ostrel-dat diff --json` does: a Diff whose `files` "
        "(FileDiff) and `strings` (StringDiff, key by key) are in ascending id order, and whose "
        "`problems` name the files that could not be read.");
}

}  // namespace ostrel_dat::python
