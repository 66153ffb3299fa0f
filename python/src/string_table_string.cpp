// StringTableString: one entry of a table, with its texts as a TextList made
// on first access.
#include "object_support.hpp"
#include "string_table_types.hpp"

namespace ostrel_dat::python {
namespace {

// value points into the table that data keeps alive. texts is null from tp_alloc until strings is
// first read, and it owns a reference after that.
struct EntryObject {
  PyObject_HEAD
  TableHandle data;
  const StringTableEntryView* value;
  PyObject* texts;  // the TextList, made on first access
};

const StringTableEntryView& value_of(PyObject* self) {
  return *as<EntryObject>(self)->value;
}

void dealloc(PyObject* self) {
  // The cached TextList is released before deallocate destroys the table handle and frees the
  // object.
  Py_CLEAR(as<EntryObject>(self)->texts);
  deallocate<EntryObject>(self);
}

PyObject* variables_list(const StringTableEntryView& entry) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(entry.num_variables()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < entry.num_variables(); ++i) {
    PyObject* number = PyLong_FromUnsignedLong(entry.variable(i));
    if (number == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    // PyList_SET_ITEM takes over the number's reference and fills a slot of the pre-sized list. If
    // creation fails partway, the slots not yet filled are null, which list deallocation
    // tolerates.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), number);
  }
  return list;
}

PyObject* data_id(PyObject* self, void* /*unused*/) {
  return PyLong_FromUnsignedLong(value_of(self).data_id());
}

PyObject* strings(PyObject* self, void* /*unused*/) {
  auto* entry = as<EntryObject>(self);
  // The TextList is made once and cached, so e.strings is e.strings holds. If making it fails,
  // texts stays null and the next read tries again.
  if (entry->texts == nullptr) {
    entry->texts = make_text_list(entry->data, entry->value);
    if (entry->texts == nullptr) return nullptr;
  }
  Py_INCREF(entry->texts);
  return entry->texts;
}

PyObject* variables(PyObject* self, void* /*unused*/) {
  // A new list is built on each read, so changing it leaves the entry untouched.
  return variables_list(value_of(self));
}

PyObject* worth_packing(PyObject* self, void* /*unused*/) {
  return PyBool_FromLong(value_of(self).is_var_name_table_worth_packing() ? 1 : 0);
}

PyObject* compare(PyObject* self, PyObject* other, int op) {
  // Only another StringTableString compares; any other type, and any ordering operator, gets
  // NotImplemented.
  if ((op != Py_EQ && op != Py_NE) || Py_TYPE(other) != types().entry) Py_RETURN_NOTIMPLEMENTED;
  return compare_result(same_stored_entry(value_of(self), value_of(other)), op);
}

PyObject* repr(PyObject* self) {
  const StringTableEntryView& value = value_of(self);
  PyObject* texts = texts_list(value);
  // Each piece is built only if the previous one succeeded. On failure result stays null and the
  // pending error propagates, while Py_XDECREF tolerates the nulls.
  PyObject* variables = texts == nullptr ? nullptr : variables_list(value);
  PyObject* result = nullptr;
  if (variables != nullptr) {
    // %R calls repr on each object, and the data id is cast to unsigned long to match %lu.
    result = PyUnicode_FromFormat(
        "StringTableString(data_id=%lu, strings=%R, variables=%R, "
        "is_var_name_table_worth_packing=%s)",
        static_cast<unsigned long>(value.data_id()), texts, variables,
        value.is_var_name_table_worth_packing() ? "True" : "False");
  }
  Py_XDECREF(texts);
  Py_XDECREF(variables);
  return result;
}

PyGetSetDef getset[] = {
    {"data_id", data_id, nullptr, "The data identifier stored with the entry.", nullptr},
    {"strings", strings, nullptr,
     "The entry's texts (its variants), a sequence of str decoded as they are read.", nullptr},
    {"variables", variables, nullptr, "The entry's variables, a new list of int.", nullptr},
    {"is_var_name_table_worth_packing", worth_packing, nullptr,
     "The entry's flag byte, as a bool.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef methods[] = {
    {"__copy__", return_self, METH_NOARGS, nullptr},
    {"__deepcopy__", return_self, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyObject* make_entry(const TableHandle& data, const StringTableEntryView* value) {
  auto* entry = allocate<EntryObject>(types().entry, data);
  if (entry == nullptr) return nullptr;
  entry->value = value;
  return as_object(entry);
}

bool is_entry_equal(PyObject* value, const StringTableEntryView& expected) {
  // A value of any other type is never equal, even if it holds the same texts.
  return Py_TYPE(value) == types().entry && same_stored_entry(value_of(value), expected);
}

PyTypeObject* create_entry_type() {
  // Hash::None makes entries unhashable; they compare by stored content through same_stored_entry.
  return make_type(
      "ostrel_dat.StringTableString", sizeof(EntryObject),
      {{Py_tp_dealloc, slot(dealloc)},
       {Py_tp_getset, getset},
       {Py_tp_methods, methods},
       {Py_tp_richcompare, slot(compare)},
       {Py_tp_repr, slot(repr)},
       {Py_tp_doc, const_cast<char*>("One entry of a string table: its texts and variables.")}},
      Hash::None);
}

}  // namespace ostrel_dat::python
