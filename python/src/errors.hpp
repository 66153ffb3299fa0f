// Library errors raised as the package's exceptions (ostrel_dat._errors):
// DatError, NotFoundError (also a LookupError) and ParseError (also a
// ValueError), each carrying the DatErrorKind, the message and the debug form.
#pragma once

#include <pybind11/pybind11.h>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/dat_error.hpp"

namespace ostrel_dat::python {

namespace py = pybind11;

// Imports the exception classes and adds them to `m`.
void add_errors(py::module_& m);

// NotFoundError for NotFound, DatError for every other kind.
[[noreturn]] void raise_dat_error(const DatError& error);

// ParseError for a payload that cannot be read as what it was asked to be.
[[noreturn]] void raise_parse_error(const DatError& error);

}  // namespace ostrel_dat::python
