/*
 * Holds the out-of-line helpers shared by the string table types: comparison results, identity
 * copies, UTF-16 decoding to str, and heap type creation. make_type adds the optional hash slot
 * and the zero terminator to the caller's slots before calling PyType_FromSpec.
 */
#include "object_support.hpp"

#include <string>

namespace ostrel_dat::python {

PyObject* compare_result(bool equal, int op) {
  // Returns equal for Py_EQ and its negation otherwise; for example, equal false with op Py_NE
  // gives True.
  return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
}

PyObject* return_self(PyObject* self, PyObject* /*unused*/) {
  Py_INCREF(self);
  return self;
}

PyObject* decode(const Utf16Text& text) {
  thread_local std::string utf8;
  text.decode_into(utf8);
  return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), nullptr);
}

PyTypeObject* make_type(const char* name, int basic_size, std::vector<PyType_Slot> slots,
                        Hash hash, unsigned extra_flags) {
  // Instances come only from the package, never from calling the class.
  constexpr unsigned kFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION |
                              Py_TPFLAGS_IMMUTABLETYPE;
  if (hash == Hash::None)
    slots.push_back({Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)});
  slots.push_back({0, nullptr});
  PyType_Spec spec{name, basic_size, 0, kFlags | extra_flags, slots.data()};
  PyObject* type = PyType_FromSpec(&spec);
  if (type == nullptr) throw py::error_already_set();
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace ostrel_dat::python
