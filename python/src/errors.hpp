// Library errors raised as the package's exceptions (ostrel_dat._errors):
// DatError, NotFoundError (also a LookupError), ParseError (also a
// ValueError) and PathError (also an OSError), each carrying the
// DatErrorKind, the message and the debug form.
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

// NotFoundError for NotFound, PathError for PathError, DatError for every
// other kind.
[[noreturn]] void raise_dat_error(const DatError& error);

// The same for an error of the archive opened from `archive_path` (None for
// bytes): a NotFoundError names the file and the archive in front of the
// library's message ("no file 0x2300FFFF in x.dat: File ID 2300FFFF not
// found in provider") and carries both as `id` and `archive`.
[[noreturn]] void raise_archive_error(const DatError& error, py::handle archive_path);

// An archive that would not open from `path` (None for bytes in memory),
// with the library's kind. A file the system refuses is the library's
// PathError; what is no archive at all says "not a .dat archive (reason)"
// in front of the library's message (a file that is not a regular file is
// a PathError too); a damaged directory has the tool's message.
[[noreturn]] void raise_open_error(const ops::ArchiveOpenError& error, py::handle path);

// ParseError (kind BinRead) for a payload that is no string table.
[[noreturn]] void raise_parse_error(const BinReadError& error);

// A string table taken from the archive opened from `archive_path`: the
// archive's own error when the file cannot be fetched, else ParseError, of
// kind BinRead for a payload that does not parse and Corruption for one
// with bytes after the table.
[[noreturn]] void raise_string_table_error(const StringTableFileError& error,
                                           py::handle archive_path);

}  // namespace ostrel_dat::python
