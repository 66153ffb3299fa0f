// Library errors raised as the package's exceptions (ostrel_dat._errors):
// DatError, NotFoundError (also a LookupError) and ParseError (also a
// ValueError), each carrying the DatErrorKind, the message and the debug form.
#pragma once

#include <pybind11/pybind11.h>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/ops/archive_open.hpp"
#include "ostrel_dat/string_table_file.hpp"

namespace ostrel_dat::python {

namespace py = pybind11;

// Imports the exception classes and adds them to `m`.
void add_errors(py::module_& m);

// NotFoundError for NotFound, DatError for every other kind.
[[noreturn]] void raise_dat_error(const DatError& error);

// An archive that would not open, in the tool's words: a file the system
// refuses is a PathError naming `path` (empty for bytes in memory); what is
// no archive at all, "not a .dat archive (reason)", is of kind InvalidMagic;
// a damaged directory keeps the library's kind under the tool's message.
[[noreturn]] void raise_open_error(const ops::ArchiveOpenError& error,
                                   const std::filesystem::path& path);

// ParseError (kind BinRead) for a payload that is no string table.
[[noreturn]] void raise_parse_error(const BinReadError& error);

// A string table taken from an archive: the archive's own error when the file
// cannot be fetched, else ParseError, of kind BinRead for a payload that does
// not parse and Corruption for one with bytes after the table.
[[noreturn]] void raise_string_table_error(const StringTableFileError& error);

}  // namespace ostrel_dat::python
