/*
 * Turns the library's error objects into Python exceptions taken from the ostrel_dat._errors
 * module. add_errors must run first: it looks the classes up once, keeps them in a process-wide
 * table and re-exports them on the extension module. Every raise function then reads that table.
 * Each one builds an instance from the message, the kind and the debug text, sets it as the
 * pending Python error, and throws error_already_set so pybind11 carries it back to Python. Path
 * errors go through the module's _path_error factory, which is also given the errno and the
 * filename.
 */
#include "errors.hpp"

#include <string>

#include "enums.hpp"
#include "ostrel_dat/hex.hpp"

namespace ostrel_dat::python {
namespace {

// Borrowed: the _errors module holds them for the life of the process.
struct Classes {
  PyObject* dat_error = nullptr;
  PyObject* not_found = nullptr;
  PyObject* parse = nullptr;
  PyObject* path_error = nullptr;  // the factory that picks the OSError subclass
};

// A function-local static, so every raise function shares one table; its pointers stay null until
// add_errors fills them.
Classes& classes() {
  static Classes table;
  return table;
}

[[noreturn]] void raise_instance(const py::object& instance) {
  // The type passed is the instance's own type, so when a factory returns a subclass, that
  // subclass is what Python sees.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())), instance.ptr());
  throw py::error_already_set();
}

[[noreturn]] void raise_as(PyObject* cls, const std::string& message, DatErrorKind kind,
                           const std::string& debug) {
  // Calls the class as Python would, with the message, the kind converted by to_python, and the
  // debug text.
  raise_instance(py::reinterpret_borrow<py::object>(cls)(message, to_python(kind), debug));
}

// A PathError naming `filename`, with the errno of the system's error.
[[noreturn]] void raise_path_error(const std::string& message, const DatError& error,
                                   const std::string& debug, py::handle filename) {
  // An errno is passed only for codes in the system or generic category; for any other category
  // the value is not an OS error number, so None goes in instead. For example, a generic code of 2
  // passes 2.
  const std::error_code code = error.io_error();
  const bool system =
      code.category() == std::system_category() || code.category() == std::generic_category();
  raise_instance(py::reinterpret_borrow<py::object>(classes().path_error)(
      message, to_python(error.kind()), debug,
      system ? py::object(py::int_(code.value())) : py::object(py::none()), filename));
}

// The path the library's PathError names, as os.fspath would give it.
py::object path_object(const DatError& error) {
  // Decodes the native path bytes with the filesystem encoding and takes ownership of the new
  // reference. The result is null with a Python error set if decoding fails. error.path() must
  // hold a value: callers reach this only for the PathError kind.
  return py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
      error.path()->c_str(), static_cast<Py_ssize_t>(error.path()->native().size())));
}

}  // namespace

void add_errors(py::module_& m) {
  // If the _errors module cannot be imported, this throws and the extension module's import fails.
  py::module_ errors = py::module_::import("ostrel_dat._errors");
  Classes& table = classes();
  // PathError gets a null slot: it is still exported on the module, but raising goes through the
  // _path_error factory stored below.
  for (auto [name, slot] :
       {std::pair{"DatError", &table.dat_error}, std::pair{"NotFoundError", &table.not_found},
        std::pair{"ParseError", &table.parse},
        std::pair{"PathError", static_cast<PyObject**>(nullptr)}}) {
    py::object cls = errors.attr(name);
    if (slot != nullptr) *slot = cls.ptr();
    m.attr(name) = cls;
  }
  table.path_error = errors.attr("_path_error").ptr();
}

void raise_dat_error(const DatError& error) {
  const Classes& table = classes();
  if (error.kind() == DatErrorKind::PathError) {
    py::object filename = path_object(error);
    // A path that cannot be decoded raises the decoding error in place of the library's error.
    if (!filename) throw py::error_already_set();
    raise_path_error(error.message(), error, error.debug_string(), filename);
  }
  // raise_path_error never returns, so only non-path kinds reach this line: NotFound becomes
  // NotFoundError, and every other kind becomes DatError.
  raise_as(error.kind() == DatErrorKind::NotFound ? table.not_found : table.dat_error,
           error.message(), error.kind(), error.debug_string());
}

void raise_archive_error(const DatError& error, py::handle archive_path) {
  // Only NotFound gets the archive-specific message; every other kind takes the general mapping,
  // which never returns.
  if (error.kind() != DatErrorKind::NotFound) raise_dat_error(error);
  // None marks an archive opened from bytes; for anything else, os.fsdecode turns a str, bytes or
  // PathLike into text for the message.
  const py::object shown = archive_path.is_none()
                               ? py::object(py::str("the archive in memory"))
                               : py::module_::import("os").attr("fsdecode")(archive_path);
  const std::string id = hex_id(error.file_id());
  const py::str message = py::str("no file {} in {}: {}").format(id, shown, error.message());
  py::object instance = py::reinterpret_borrow<py::object>(classes().not_found)(
      message, to_python(error.kind()), error.debug_string());
  // archive is set to the object the caller passed in, not to the decoded text shown in the
  // message.
  instance.attr("id") = error.file_id();
  instance.attr("archive") = archive_path;
  raise_instance(instance);
}

void raise_open_error(const ops::ArchiveOpenError& error, py::handle path) {
  const DatError& cause = error.error();
  // The system's refusal is the library's own error, word for word.
  if (error.kind() == ops::OpenRefusal::Unreadable) {
    if (cause.kind() == DatErrorKind::PathError) {
      // Names `path` as the caller gave it, rather than the path stored in the cause.
      raise_path_error(cause.message(), cause, cause.debug_string(), path);
    }
    raise_dat_error(cause);
  }
  if (cause.kind() == DatErrorKind::PathError) {
    raise_path_error(error.message(), cause, error.debug_string(), path);
  }
  // Here even a NotFound cause becomes a plain DatError, unlike in raise_dat_error.
  raise_as(classes().dat_error, error.message(), cause.kind(), error.debug_string());
}

void raise_parse_error(const BinReadError& error) {
  // Wrapping the error gives it the same message, kind and debug form that library errors carry.
  const DatError wrapped(error);
  raise_as(classes().parse, wrapped.message(), wrapped.kind(), wrapped.debug_string());
}

void raise_string_table_error(const StringTableFileError& error, py::handle archive_path) {
  // Every case ends in a call that never returns, so nothing falls through. TrailingBytes breaks
  // out to the Corruption raise below, which also handles any step value not listed here.
  switch (error.step()) {
    case StringTableFileStep::Fetch:
      // fetch_error is dereferenced, so it must hold a value at the Fetch step.
      raise_archive_error(*error.fetch_error(), archive_path);
    case StringTableFileStep::Parse:
      raise_as(classes().parse, error.message(), DatErrorKind::BinRead, error.debug_string());
    case StringTableFileStep::TrailingBytes:
      break;
  }
  raise_as(classes().parse, error.message(), DatErrorKind::Corruption, error.debug_string());
}

}  // namespace ostrel_dat::python
