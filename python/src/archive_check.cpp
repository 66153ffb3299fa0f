// Archive.check: the engines' verification, problems in the tool's order.
#include <string>

#include "engines.hpp"
#include "ostrel_dat/ops/archive_check.hpp"
#include "unlocked.hpp"

namespace ostrel_dat::python {

void add_check(py::class_<Archive>& archive) {
  archive.def(
      "check",
      [](const Archive& a) {
        // The reference is taken with the GIL held (ValueError if closed), so a close() on another
        // thread while the check runs unlocked cannot free the database.
        auto db = a.database();
        const auto checked = unlocked([&] {
          ops::CheckOptions options;
          options.jobs = engine_jobs();
          return ops::check_archive(*db, options);
        });
        // Problems are appended in the order the engine returned them. A problem without an id,
        // such as one with the header, gets None, and its kind is passed as the kind's name
        // string.
        const py::object problem = result_class("CheckProblem");
        py::list problems;
        for (const ops::CheckProblem& p : checked.problems) {
          problems.append(problem(p.id ? py::object(py::int_(*p.id)) : py::none(),
                                  py::str(std::string(ops::check_kind_name(p.kind))),
                                  py::str(p.message)));
        }
        return problems;
      },
      "Verifies the archive as `ostrel-dat check` does: the header against the file, every "
      "chain read in full, every compressed file expanded to its declared size, every string "
      "table parsed to its last byte. A list of CheckProblem: the header's first, then the "
      "files' by ascending id; [] for a sound archive.");
}

}  // namespace ostrel_dat::python
