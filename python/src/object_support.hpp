// The CPython plumbing shared by the string table types: objects that hold
// C++ members, a guard from C++ exceptions to Python errors, and type
// creation from slots.
#pragma once

#include <pybind11/pybind11.h>

#include <new>
#include <vector>

#include "table_data.hpp"

namespace ostrel_dat::python {

namespace py = pybind11;

// Runs a slot's body with the GIL held, turning a C++ exception into the
// Python error it stands for and returning `failed`.
template <class Result, class Body>
Result guard(Result failed, Body&& body) noexcept {
  try {
    return body();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return failed;
}

template <class Object>
Object* as(PyObject* self) {
  return reinterpret_cast<Object*>(self);
}

template <class Object>
PyObject* as_object(Object* object) {
  return reinterpret_cast<PyObject*>(object);
}

// Every object starts with the Python header and a shared table; its C++
// members are constructed in place after tp_alloc and destroyed in
// tp_dealloc. A new object of `type` with its table set; the other members
// are zero, as tp_alloc leaves them.
template <class Object>
Object* allocate(PyTypeObject* type, const TableHandle& data) {
  PyObject* raw = type->tp_alloc(type, 0);
  if (raw == nullptr) return nullptr;
  auto* object = as<Object>(raw);
  new (&object->data) TableHandle(data);
  return object;
}

template <class Object>
void deallocate(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  as<Object>(self)->data.~TableHandle();
  type->tp_free(self);
  Py_DECREF(type);
}

// The result of == (op Py_EQ) or != (Py_NE) given whether the values are equal.
PyObject* compare_result(bool equal, int op);

// __copy__ and __deepcopy__ of immutable values.
PyObject* return_self(PyObject* self, PyObject* unused);

// A str decoded by the library (ill-formed UTF-16 is replaced as everywhere
// else), through a buffer the thread reuses; Python copies from it.
PyObject* decode(const Utf16Text& text);

// Values (tables, entries, mappings, text lists) compare by content and,
// like dict and list, are unhashable; views and iterators keep identity.
enum class Hash { ByIdentity, None };

// A heap type that cannot be instantiated from Python, made from `slots`
// (without the terminator).
PyTypeObject* make_type(const char* name, int basic_size, std::vector<PyType_Slot> slots,
                        Hash hash, unsigned extra_flags = 0);

template <class F>
void* slot(F* function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace ostrel_dat::python
