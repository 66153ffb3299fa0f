// StringTableView: what keys(), values() and items() of a table's mapping
// give, sized, iterable and answering `in`.
#include "object_support.hpp"
#include "string_table_types.hpp"

namespace ostrel_dat::python {
namespace {

// `data` keeps the table alive. `kind` decides what iteration gives and what `in` tests: keys,
// entries, or (key, entry) pairs.
struct ViewObject {
  PyObject_HEAD
  TableHandle data;
  ViewKind kind;
};

// The length is the number of kept entries for every kind, because each kind yields one item per
// key.
Py_ssize_t length(PyObject* self) {
  return static_cast<Py_ssize_t>(as<ViewObject>(self)->data->entries.size());
}

// Each call makes a fresh iterator over the shared data, so a view can be iterated any number of
// times.
PyObject* iter(PyObject* self) {
  return make_iterator(as<ViewObject>(self)->data, as<ViewObject>(self)->kind);
}

// -1 is the error result handed to guard. Keys use the sorted lookup. Values scan every entry in
// turn. Items accept only a 2-tuple whose key is found and whose second element equals that key's
// entry. Any other object answers 0 rather than raising.
int contains(PyObject* self, PyObject* item) {
  return guard<int>(-1, [&] {
    const auto* view = as<ViewObject>(self);
    const TableData& table = *view->data;
    switch (view->kind) {
      case ViewKind::Keys:
        return lookup(table, item) != nullptr ? 1 : 0;
      case ViewKind::Values:
        for (const StringTableEntryView* entry : table.entries)
          if (is_entry_equal(item, *entry)) return 1;
        return 0;
      case ViewKind::Items: {
        if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) return 0;
        const StringTableEntryView* value = lookup(table, PyTuple_GET_ITEM(item, 0));
        return value != nullptr && is_entry_equal(PyTuple_GET_ITEM(item, 1), *value) ? 1 : 0;
      }
    }
    return 0;
  });
}

PyObject* repr(PyObject* self) {
  static constexpr const char* kNames[] = {"StringTableKeys", "StringTableValues",
                                           "StringTableItems"};
  // The list is built by iterating the view itself, so the repr shows exactly what iteration
  // yields, e.g. StringTableKeys([1, 2]).
  PyObject* list = PySequence_List(self);
  if (list == nullptr) return nullptr;
  PyObject* result =
      PyUnicode_FromFormat("%s(%R)", kNames[static_cast<int>(as<ViewObject>(self)->kind)], list);
  Py_DECREF(list);
  return result;
}

}  // namespace

PyObject* make_view(const TableHandle& data, ViewKind kind) {
  auto* view = allocate<ViewObject>(types().view, data);
  if (view == nullptr) return nullptr;
  view->kind = kind;
  return as_object(view);
}

PyTypeObject* create_view_type() {
  return make_type("ostrel_dat.StringTableView", sizeof(ViewObject),
                   {{Py_tp_dealloc, slot(deallocate<ViewObject>)},
                    {Py_sq_length, slot(length)},
                    {Py_sq_contains, slot(contains)},
                    {Py_tp_iter, slot(iter)},
                    {Py_tp_repr, slot(repr)}},
                   Hash::ByIdentity);
}

}  // namespace ostrel_dat::python
