// StringTableIterator: walks a table's entries in key order, giving keys,
// entries or (key, entry) pairs.
#include "object_support.hpp"
#include "string_table_types.hpp"

namespace ostrel_dat::python {
namespace {

// The layout starts with PyObject_HEAD followed by data, as allocate and deallocate expect. kind
// and next stay zero from tp_alloc until make_iterator sets them.
struct IteratorObject {
  PyObject_HEAD
  TableHandle data;
  ViewKind kind;
  std::size_t next;
};

// The value at `index`, as `kind` wants it.
PyObject* item(const TableHandle& data, ViewKind kind, std::size_t index) {
  // index must be below entries.size(); next() checks this before calling.
  const StringTableEntryView* value = data->entries[index];
  const std::uint32_t key = value->key();
  if (kind == ViewKind::Keys) return PyLong_FromUnsignedLong(key);
  PyObject* entry = make_entry(data, value);
  // A Values iterator returns the entry as it is. A failed make_entry returns its null with the
  // error already set.
  if (kind == ViewKind::Values || entry == nullptr) return entry;
  PyObject* number = PyLong_FromUnsignedLong(key);
  if (number == nullptr) {
    Py_DECREF(entry);
    return nullptr;
  }
  PyObject* pair = PyTuple_Pack(2, number, entry);
  Py_DECREF(number);
  Py_DECREF(entry);
  return pair;
}

PyObject* next(PyObject* self) {
  auto* iterator = as<IteratorObject>(self);
  // Returning null with no error set is how tp_iternext signals the end. next only grows, so an
  // exhausted iterator stays exhausted.
  if (iterator->next >= iterator->data->entries.size()) return nullptr;
  return item(iterator->data, iterator->kind, iterator->next++);
}

PyObject* length_hint(PyObject* self, PyObject* /*unused*/) {
  auto* iterator = as<IteratorObject>(self);
  // next never passes the size, so the subtraction cannot wrap; with 5 entries after 2 steps, the
  // hint is 3.
  return PyLong_FromSize_t(iterator->data->entries.size() - iterator->next);
}

PyMethodDef methods[] = {
    {"__length_hint__", length_hint, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

PyObject* make_iterator(const TableHandle& data, ViewKind kind) {
  auto* iterator = allocate<IteratorObject>(types().iterator, data);
  if (iterator == nullptr) return nullptr;
  iterator->kind = kind;
  iterator->next = 0;
  return as_object(iterator);
}

PyTypeObject* create_iterator_type() {
  return make_type("ostrel_dat.StringTableIterator", sizeof(IteratorObject),
                   {{Py_tp_dealloc, slot(deallocate<IteratorObject>)},
                    {Py_tp_iter, slot(PyObject_SelfIter)},
                    {Py_tp_iternext, slot(next)},
                    {Py_tp_methods, methods}},
                   Hash::ByIdentity);
}

}  // namespace ostrel_dat::python
