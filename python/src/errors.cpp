#include "errors.hpp"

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

[[noreturn]] void raise_as(PyObject* cls, const DatError& error) {
  py::object instance = py::reinterpret_borrow<py::object>(cls)(
      error.message(), to_python(error.kind()), error.debug_string());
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
  raise_as(error.kind() == DatErrorKind::NotFound ? table.not_found : table.dat_error, error);
}

void raise_parse_error(const DatError& error) {
  raise_as(classes().parse, error);
}

}  // namespace ostrel_dat::python
