// Running library work without the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <utility>

namespace ostrel_dat::python {

// Calls `work` with the GIL released and returns its result. `work` must not
// touch any Python object, not even to copy or drop a reference.
template <class Work>
auto unlocked(Work&& work) {
  pybind11::gil_scoped_release released;
  return std::forward<Work>(work)();
}

}  // namespace ostrel_dat::python
