// Library errors raised as the package's exceptions (ostrel_dat._errors):
// DatError, NotFoundError (also a LookupError) and ParseError (also a
// ValueError), each carrying the DatErrorKind, the message and the debug form.
#pragma once

#include <pybind11/pybind11.h>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/string_table_file.hpp"

namespace ostrel_dat::python {

namespace py = pybind11;

// Imports the exception classes and adds them to `m`.
void add_errors(py::module_& m);

// NotFoundError for NotFound, DatError for every other kind.
[[noreturn]] void raise_dat_error(const DatError& error);

// ParseError (kind BinRead) for a payload that is no string table.
[[noreturn]] void raise_parse_error(const BinReadError& error);

// A string table taken from an archive: the archive's own error when the file
// cannot be fetched, else ParseError, of kind BinRead for a payload that does
// not parse and Corruption for one with bytes after the table.
[[noreturn]] void raise_string_table_error(const StringTableFileError& error);

}  // namespace ostrel_dat::python
