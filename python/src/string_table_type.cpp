// StringTable: a parsed table, its id, language and the mapping of its
// entries, made on first access.
#include <string>

#include "hex.hpp"
#include "object_support.hpp"
#include "string_table_objects.hpp"
#include "string_table_types.hpp"

namespace ostrel_dat::python {
namespace {

// Keeps the parsed table alive through the shared handle for as long as this object exists.
// `strings` caches the mapping: it is null until `strings` is first read and then holds one
// reference, released in dealloc.
struct TableObject {
  PyObject_HEAD
  TableHandle data;
  PyObject* strings;  // the mapping, made on first access
};

const StringTableView& view_of(PyObject* self) {
  return as<TableObject>(self)->data->view;
}

// The cached mapping is released here because it holds a reference of its own. Py_CLEAR also
// leaves the field null.
void dealloc(PyObject* self) {
  Py_CLEAR(as<TableObject>(self)->strings);
  deallocate<TableObject>(self);
}

PyObject* id(PyObject* self, void* /*unused*/) {
  return PyLong_FromUnsignedLong(view_of(self).id());
}

PyObject* language(PyObject* self, void* /*unused*/) {
  return PyLong_FromUnsignedLong(view_of(self).language());
}

// The mapping is built once and cached. Each later call returns a new reference to that same
// object. If make_mapping fails, the field stays null with the Python error set, so the next
// access tries again.
PyObject* strings(PyObject* self, void* /*unused*/) {
  auto* table = as<TableObject>(self);
  if (table->strings == nullptr) {
    table->strings = make_mapping(table->data);
    if (table->strings == nullptr) return nullptr;
  }
  Py_INCREF(table->strings);
  return table->strings;
}

// Only == and != with another StringTable get an answer. Other operators or types get
// NotImplemented, so Python can try the reflected side. Equality goes by id, language and kept
// entries through same_table, not by identity.
PyObject* compare(PyObject* self, PyObject* other, int op) {
  if ((op != Py_EQ && op != Py_NE) || Py_TYPE(other) != types().table) Py_RETURN_NOTIMPLEMENTED;
  return compare_result(
      same_table(*as<TableObject>(self)->data, *as<TableObject>(other)->data), op);
}

PyObject* repr(PyObject* self) {
  const TableData& data = *as<TableObject>(self)->data;
  // The count is of kept entries, one per key, not of every stored entry. For example, id 7,
  // language 1 and three keys give "<StringTable " + hex32(7) + " language=1, 3 entries>".
  const std::string text = "<StringTable " + hex32(data.view.id()) +
                           " language=" + std::to_string(data.view.language()) + ", " +
                           std::to_string(data.entries.size()) + " entries>";
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyGetSetDef getset[] = {
    {"id", id, nullptr, "The identifier the table names itself by.", nullptr},
    {"language", language, nullptr, "The table's language (1 for English).", nullptr},
    {"strings", strings, nullptr,
     "The entries by key: a read-only Mapping[int, StringTableString] in ascending key order.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Copies hand back the same object, since nothing in a table can be changed through it.
PyMethodDef methods[] = {
    {"__copy__", return_self, METH_NOARGS, nullptr},
    {"__deepcopy__", return_self, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// On allocation failure the Python error is already set, and error_already_set carries it to
// pybind11. reinterpret_steal adopts the new reference without adding one.
py::object make_table_object(TableHandle data) {
  auto* table = allocate<TableObject>(types().table, data);
  if (table == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(as_object(table));
}

PyTypeObject* create_table_type() {
  return make_type(
      "ostrel_dat.StringTable", sizeof(TableObject),
      {{Py_tp_dealloc, slot(dealloc)},
       {Py_tp_getset, getset},
       {Py_tp_methods, methods},
       {Py_tp_richcompare, slot(compare)},
       {Py_tp_repr, slot(repr)},
       {Py_tp_doc, const_cast<char*>("A parsed string table: texts under 32-bit keys.")}},
      Hash::None);
}

}  // namespace ostrel_dat::python
