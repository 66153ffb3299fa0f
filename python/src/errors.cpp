#include "errors.hpp"

#include <string>

#include "enums.hpp"

namespace ostrel_dat::python {
namespace {

// Borrowed: the _errors module holds the classes for the life of the process.
struct Classes {
  PyObject* dat_error = nullptr;
  PyObject* not_found = nullptr;
  PyObject* parse = nullptr;
};

Classes& classes() {
  static Classes table;
  return table;
}

[[noreturn]] void raise_as(PyObject* cls, const std::string& message, DatErrorKind kind,
                           const std::string& debug) {
  py::object instance =
      py::reinterpret_borrow<py::object>(cls)(message, to_python(kind), debug);
  PyErr_SetObject(cls, instance.ptr());
  throw py::error_already_set();
}

}  // namespace

void add_errors(py::module_& m) {
  py::module_ errors = py::module_::import("ostrel_dat._errors");
  Classes& table = classes();
  for (auto [name, slot] : {std::pair{"DatError", &table.dat_error},
                            std::pair{"NotFoundError", &table.not_found},
                            std::pair{"ParseError", &table.parse}}) {
    py::object cls = errors.attr(name);
    *slot = cls.ptr();
    m.attr(name) = cls;
  }
}

void raise_dat_error(const DatError& error) {
  const Classes& table = classes();
  raise_as(error.kind() == DatErrorKind::NotFound ? table.not_found : table.dat_error,
           error.message(), error.kind(), error.debug_string());
}

void raise_open_error(const ops::ArchiveOpenError& error, const std::filesystem::path& path) {
  const Classes& table = classes();
  switch (error.kind()) {
    case ops::OpenRefusal::Unreadable:
      if (const DatError* cause = error.dat_error()) raise_dat_error(*cause);
      raise_dat_error(DatError::path_error(path, error.system_error()));
    case ops::OpenRefusal::NotArchive:
      raise_as(table.dat_error, error.message(), DatErrorKind::InvalidMagic,
               error.debug_string());
    case ops::OpenRefusal::Damaged:
      break;
  }
  const DatErrorKind kind = error.dat_error()->kind();
  raise_as(kind == DatErrorKind::NotFound ? table.not_found : table.dat_error, error.message(),
           kind, error.debug_string());
}

void raise_parse_error(const BinReadError& error) {
  const DatError wrapped(error);
  raise_as(classes().parse, wrapped.message(), wrapped.kind(), wrapped.debug_string());
}

void raise_string_table_error(const StringTableFileError& error) {
  switch (error.step()) {
    case StringTableFileStep::Fetch:
      raise_dat_error(*error.fetch_error());
    case StringTableFileStep::Parse:
      raise_as(classes().parse, error.message(), DatErrorKind::BinRead, error.debug_string());
    case StringTableFileStep::TrailingBytes:
      break;
  }
  raise_as(classes().parse, error.message(), DatErrorKind::Corruption, error.debug_string());
}

}  // namespace ostrel_dat::python
