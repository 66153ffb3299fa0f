// StringTableMapping: a table's `strings`, a read-only mapping from key to
// StringTableString in ascending key order.
#include <algorithm>

#include "arguments.hpp"
#include "object_support.hpp"
#include "string_table_types.hpp"

namespace ostrel_dat::python {
namespace {

// The shared table is the only member, so a mapping is a cheap handle that stays valid as long as
// the table does.
struct MappingObject {
  PyObject_HEAD
  TableHandle data;
};

const TableHandle& data_of(PyObject* self) {
  return as<MappingObject>(self)->data;
}

Py_ssize_t length(PyObject* self) {
  return static_cast<Py_ssize_t>(data_of(self)->entries.size());
}

// A key that lookup cannot find raises KeyError carrying the key itself. guard turns any C++
// exception from the lookup into the matching Python error.
PyObject* subscript(PyObject* self, PyObject* key) {
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    const StringTableEntryView* value = lookup(*data_of(self), key);
    if (value == nullptr) {
      PyErr_SetObject(PyExc_KeyError, key);
      return nullptr;
    }
    return make_entry(data_of(self), value);
  });
}

int contains(PyObject* self, PyObject* key) {
  // guard returns -1 on an exception, which is sq_contains' error value.
  return guard<int>(-1, [&] { return lookup(*data_of(self), key) != nullptr ? 1 : 0; });
}

PyObject* iter(PyObject* self) {
  return make_iterator(data_of(self), ViewKind::Keys);
}

PyObject* get(PyObject* self, PyObject* const* args, Py_ssize_t count) {
  // METH_FASTCALL passes the positional arguments as an array and a count, so arity is checked
  // here; get(k, d, x) fails with count 3.
  if (count < 1 || count > 2) {
    PyErr_Format(PyExc_TypeError, "get expected 1 or 2 arguments, got %zd", count);
    return nullptr;
  }
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    if (const StringTableEntryView* value = lookup(*data_of(self), args[0]); value != nullptr)
      return make_entry(data_of(self), value);
    PyObject* fallback = count == 2 ? args[1] : Py_None;
    // The default is handed back with a new reference of its own; for example, a missing key with
    // no default returns None.
    Py_INCREF(fallback);
    return fallback;
  });
}

PyObject* keys(PyObject* self, PyObject* /*unused*/) {
  return make_view(data_of(self), ViewKind::Keys);
}

PyObject* values(PyObject* self, PyObject* /*unused*/) {
  return make_view(data_of(self), ViewKind::Values);
}

PyObject* items(PyObject* self, PyObject* /*unused*/) {
  return make_view(data_of(self), ViewKind::Items);
}

// Builds a fresh dict in key order. PyDict_SetItem does not steal references, so both the key and
// the entry are released on every pass; on any failure the partial dict is dropped and the error
// propagates.
PyObject* to_dict(PyObject* self) {
  PyObject* dict = PyDict_New();
  if (dict == nullptr) return nullptr;
  const TableHandle& data = data_of(self);
  for (const StringTableEntryView* value : data->entries) {
    PyObject* number = PyLong_FromUnsignedLong(value->key());
    // When the number could not be made, no entry is built and failed becomes true.
    PyObject* entry = number == nullptr ? nullptr : make_entry(data, value);
    const int failed = entry == nullptr || PyDict_SetItem(dict, number, entry) < 0;
    Py_XDECREF(number);
    Py_XDECREF(entry);
    if (failed) {
      Py_DECREF(dict);
      return nullptr;
    }
  }
  return dict;
}

// Equal to another table's mapping with equal entries, or to any mapping
// (a dict of StringTableString, say) with the same keys and equal values.
PyObject* compare(PyObject* self, PyObject* other, int op) {
  // Ordering is not supported: NotImplemented lets Python raise TypeError for < and similar
  // operators.
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  const TableData& table = *data_of(self);
  // An exact type match compares two tables' entries directly with same_entries, without making
  // any Python objects.
  if (Py_TYPE(other) == types().mapping) {
    return compare_result(same_entries(table, *data_of(other)), op);
  }
  // mapping_abc is collections.abc.Mapping, so a dict or any registered mapping qualifies;
  // anything else gets NotImplemented.
  const int is_mapping = PyObject_IsInstance(other, types().mapping_abc);
  if (is_mapping < 0) return nullptr;
  if (is_mapping == 0) Py_RETURN_NOTIMPLEMENTED;
  const Py_ssize_t their_length = PyObject_Length(other);
  if (their_length < 0) return nullptr;
  // A length mismatch settles inequality before any lookup. Inside the loop, a KeyError means
  // unequal, while any other lookup error propagates.
  bool equal = static_cast<std::size_t>(their_length) == table.entries.size();
  for (std::size_t i = 0; equal && i < table.entries.size(); ++i) {
    PyObject* key = PyLong_FromUnsignedLong(table.entries[i]->key());
    if (key == nullptr) return nullptr;
    PyObject* theirs = PyObject_GetItem(other, key);
    Py_DECREF(key);
    if (theirs == nullptr) {
      if (!PyErr_ExceptionMatches(PyExc_KeyError)) return nullptr;
      PyErr_Clear();
      equal = false;
      break;
    }
    // is_entry_equal accepts only StringTableString values, so {key: "text"} with a plain str is
    // never equal.
    equal = is_entry_equal(theirs, *table.entries[i]);
    Py_DECREF(theirs);
  }
  return compare_result(equal, op);
}

PyObject* repr(PyObject* self) {
  // The repr is that of the equivalent dict, so it shows each entry's StringTableString repr.
  PyObject* dict = to_dict(self);
  if (dict == nullptr) return nullptr;
  PyObject* result = PyObject_Repr(dict);
  Py_DECREF(dict);
  return result;
}

PyMethodDef methods[] = {
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(get)), METH_FASTCALL,
     "get(key, default=None): the entry under key, or default."},
    {"keys", keys, METH_NOARGS, "A view of the keys, ascending."},
    {"values", values, METH_NOARGS, "A view of the entries, in key order."},
    {"items", items, METH_NOARGS, "A view of (key, entry) pairs, in key order."},
    {"__copy__", return_self, METH_NOARGS, nullptr},
    {"__deepcopy__", return_self, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

const StringTableEntryView* lookup(const TableData& table, PyObject* key) {
  // Anything as_u32 yields no number for is treated as an absent key.
  const auto number = as_u32(key);
  return number ? table.find(*number) : nullptr;
}

PyObject* make_mapping(const TableHandle& data) {
  // If allocation fails, the null passes through with the error set.
  return as_object(allocate<MappingObject>(types().mapping, data));
}

PyTypeObject* create_mapping_type() {
  return make_type("ostrel_dat.StringTableMapping", sizeof(MappingObject),
                   {{Py_tp_dealloc, slot(deallocate<MappingObject>)},
                    {Py_mp_length, slot(length)},
                    {Py_mp_subscript, slot(subscript)},
                    {Py_sq_contains, slot(contains)},
                    {Py_tp_iter, slot(iter)},
                    {Py_tp_richcompare, slot(compare)},
                    {Py_tp_repr, slot(repr)},
                    {Py_tp_methods, methods},
                    {Py_tp_doc, const_cast<char*>("The entries of a string table by key.")}},
                   Hash::None, Py_TPFLAGS_MAPPING);
}

}  // namespace ostrel_dat::python
