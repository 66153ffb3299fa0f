// DatKind, FileType and DatErrorKind as enum.IntEnum classes whose members
// carry the C++ enumerators' names and values.
#pragma once

#include <pybind11/pybind11.h>

#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/dat_header.hpp"
#include "ostrel_dat/file_type.hpp"

namespace ostrel_dat::python {

namespace py = pybind11;

// Creates the three classes and adds them to `m`.
void add_enums(py::module_& m);

// The member for a value (a new reference to a cached object).
py::object to_python(DatKind kind);
py::object to_python(DatFileType type);
py::object to_python(DatErrorKind kind);

// A DatKind member or an int naming one. TypeError for other types,
// ValueError for an int that names no kind.
DatKind to_dat_kind(py::handle value);

// A FileType member or an int naming one, likewise.
DatFileType to_file_type(py::handle value);

}  // namespace ostrel_dat::python
