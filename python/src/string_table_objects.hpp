// StringTable, StringTableString and the mapping, views and text lists that
// hang off them, as plain CPython types. A loop over a table makes one object
// per entry it touches, so these are built without pybind11's per-instance
// bookkeeping, and nothing becomes a Python object before it is asked for:
// texts are decoded to str when read, not when the table is parsed. Every
// object shares the parsed table and links to nothing else, so it stays
// valid after the archive is closed.
#pragma once

#include <pybind11/pybind11.h>

#include "table_data.hpp"

namespace ostrel_dat::python {

namespace py = pybind11;

// Creates the types; adds StringTable and StringTableString to `m`.
void add_string_table_types(py::module_& m);

// A StringTable object over `data`.
py::object make_table_object(TableHandle data);

}  // namespace ostrel_dat::python
