// Archive.export_strings: the engines' string exports, written to a binary
// file object, or a file at a path, with the bytes of `ostrel-dat strings
// --format FORMAT`.
#include <optional>
#include <stop_token>
#include <string>

#include "arguments.hpp"
#include "engines.hpp"
#include "ostrel_dat/ops/string_export.hpp"
#include "unlocked.hpp"

namespace ostrel_dat::python {
namespace {

// Hands the export's pieces to file.write, taking the GIL for each. The
// first exception write raises ends the export; it is raised again once the
// export has returned. Made and destroyed with the GIL held.
class FileSink final : public ops::ByteSink {
 public:
  explicit FileSink(py::object write) : write_(std::move(write)) {}
  void write(std::string_view bytes) override {
    if (stop_.stop_requested()) return;
    py::gil_scoped_acquire held;
    try {
      // A raw file may take fewer bytes than it was given.
      while (!bytes.empty()) {
        const py::object taken = write_(py::bytes(bytes.data(), bytes.size()));
        if (taken.is_none()) break;
        const auto n = taken.cast<std::size_t>();
        if (n == 0 || n > bytes.size()) {
          throw py::value_error("file.write took " + std::to_string(n) + " of " +
                                std::to_string(bytes.size()) + " bytes");
        }
        bytes.remove_prefix(n);
      }
    } catch (py::error_already_set& e) {
      failure_.emplace(std::move(e));
      stop_.request_stop();
    } catch (py::cast_error&) {
      PyErr_SetString(PyExc_TypeError, "file.write must return the number of bytes written");
      failure_.emplace();
      stop_.request_stop();
    } catch (py::builtin_exception& e) {
      e.set_error();
      failure_.emplace();
      stop_.request_stop();
    }
  }

  std::stop_token stop() const { return stop_.get_token(); }
  // With the GIL held.
  void raise_failure() {
    if (failure_) throw std::move(*failure_);
  }

 private:
  py::object write_;
  std::stop_source stop_;
  std::optional<py::error_already_set> failure_;
};

py::object export_to(const Archive& archive, py::handle file, ops::StringsFormat format) {
  FileSink sink(file.attr("write"));
  ops::ExportOptions options;
  options.source_name = archive.path().is_none()
                            ? std::string("archive in memory")
                            : ops::source_name(to_path(archive.path()));
  options.stop = sink.stop();
  std::vector<ops::ExportProblem> problems;
  options.on_problem = [&](const ops::ExportProblem& p) { problems.push_back(p); };
  auto db = archive.database();
  const ops::ExportSummary summary =
      unlocked([&] { return ops::export_strings(*db, {}, format, sink, options); });
  sink.raise_failure();

  const py::object export_problem = result_class("ExportProblem");
  py::list listed;
  for (const ops::ExportProblem& p : problems)
    listed.append(export_problem(p.id, py::str(p.message)));
  return result_class("ExportSummary")(summary.tables, listed, summary.left_out);
}

// `file` is a binary file object (anything with write), or a path that is
// opened for writing, truncated, and closed when the export ends.
py::object export_strings(const Archive& archive, py::handle file, const std::string& format) {
  const auto parsed = ops::parse_strings_format(format);
  if (!parsed) {
    throw py::value_error("unknown format " + std::string(py::repr(py::str(format))) +
                          ": text, tsv, csv, json, jsonl or po");
  }
  if (py::hasattr(file, "write")) return export_to(archive, file, *parsed);
  archive.database();  // a closed archive leaves the file alone
  const py::object opened = py::module_::import("builtins").attr("open")(file, "wb");
  py::object summary;
  try {
    summary = export_to(archive, opened, *parsed);
  } catch (...) {
    // The export's own error is the one to see; closing only tidies up.
    try {
      opened.attr("close")();
    } catch (py::error_already_set&) {
    }
    throw;
  }
  opened.attr("close")();
  return summary;
}

}  // namespace

void add_export(py::class_<Archive>& archive) {
  archive.def("export_strings", &export_strings, py::arg("file"), py::arg("format") = "text",
              "Writes every string table, by ascending id, to the binary file object `file` (or "
              "to a file at the path `file`, a str or os.PathLike) in `format` (text, tsv, csv, "
              "json, jsonl or po): the bytes of `ostrel-dat strings "
              "--format FORMAT`. A table that cannot be read is left out and named in the "
              "ExportSummary returned; an exception raised by file.write ends the export.");
}

}  // namespace ostrel_dat::python
