// Archive (an open archive shared safely between threads), Header,
// FileEntry and ostrel_dat.open.
#pragma once

#include <pybind11/pybind11.h>

namespace ostrel_dat::python {

namespace py = pybind11;

void add_archive(py::module_& m);

}  // namespace ostrel_dat::python
