// The engines of ostrel_dat_ops on Archive (check, search, export_strings)
// and in the module (diff). Each runs without the GIL and hands back the
// named tuples of ostrel_dat._engines.
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <thread>

#include "archive.hpp"

namespace ostrel_dat::python {

namespace py = pybind11;

void add_check(py::class_<Archive>& archive);
void add_search(py::class_<Archive>& archive);
void add_export(py::class_<Archive>& archive);
void add_diff(py::module_& m);

// The result class `name` of ostrel_dat._engines.
inline py::object result_class(const char* name) {
  return py::module_::import("ostrel_dat._engines").attr(name);
}

// Threads an engine runs on: as many as the machine has cores, as the tool
// does; the results do not depend on their number.
inline unsigned engine_jobs() {
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace ostrel_dat::python
