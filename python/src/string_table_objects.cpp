#include "string_table_objects.hpp"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "arguments.hpp"

namespace ostrel_dat::python {
namespace {

// The objects. Each starts with the Python header and owns C++ members, which
// are constructed in place after tp_alloc and destroyed in tp_dealloc.
struct TableObject {
  PyObject_HEAD
  TableHandle data;
  PyObject* strings;  // the mapping, made on first access
};

struct MappingObject {
  PyObject_HEAD
  TableHandle data;
};

struct EntryObject {
  PyObject_HEAD
  TableHandle data;
  const StringTableEntryView* value;
  PyObject* texts;  // the TextList, made on first access
};

struct TextListObject {
  PyObject_HEAD
  TableHandle data;
  const StringTableEntryView* value;
};

enum class ViewKind { Keys, Values, Items };

struct ViewObject {
  PyObject_HEAD
  TableHandle data;
  ViewKind kind;
};

struct IteratorObject {
  PyObject_HEAD
  TableHandle data;
  ViewKind kind;
  std::size_t next;
};

struct Types {
  PyTypeObject* table = nullptr;
  PyTypeObject* mapping = nullptr;
  PyTypeObject* entry = nullptr;
  PyTypeObject* text_list = nullptr;
  PyTypeObject* view = nullptr;
  PyTypeObject* iterator = nullptr;
  PyObject* mapping_abc = nullptr;  // collections.abc.Mapping
};

// Created once and never released, like the module that holds them.
Types& types() {
  static Types table;
  return table;
}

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

// A new object of `type` with its shared table set; the other members are
// zero, as tp_alloc leaves them.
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

// The library decodes (so that ill-formed UTF-16 is replaced as everywhere
// else), into a buffer the thread reuses; Python copies from it.
PyObject* decode(const Utf16Text& text) {
  thread_local std::string utf8;
  text.decode_into(utf8);
  return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), nullptr);
}

// The text at `index` < texts.size(); the texts are found by walking from
// the first, as their lengths are stored in front of each.
Utf16Text text_at(const Utf16Texts& texts, std::size_t index) {
  auto it = texts.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(index));
  return *it;
}

PyObject* make_entry(const TableHandle& data, const StringTableEntryView* value) {
  auto* entry = allocate<EntryObject>(types().entry, data);
  if (entry == nullptr) return nullptr;
  entry->value = value;
  return reinterpret_cast<PyObject*>(entry);
}

PyObject* texts_list(const StringTableEntryView& entry) {
  const Utf16Texts texts = entry.strings();
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(texts.size()));
  if (list == nullptr) return nullptr;
  Py_ssize_t i = 0;
  for (const Utf16Text& text : texts) {
    PyObject* item = decode(text);
    if (item == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, i++, item);
  }
  return list;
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
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), number);
  }
  return list;
}

PyObject* compare_result(bool equal, int op) {
  return PyBool_FromLong((op == Py_EQ) == equal ? 1 : 0);
}

PyObject* return_self(PyObject* self, PyObject* /*unused*/) {
  Py_INCREF(self);
  return self;
}

std::string hex_id(std::uint32_t id) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", id);
  return text;
}

// ---- TextList: the texts of one entry, decoded when read -------------------

const StringTableEntryView& text_list_entry(PyObject* self) {
  return *as<TextListObject>(self)->value;
}

Py_ssize_t text_list_length(PyObject* self) {
  return static_cast<Py_ssize_t>(text_list_entry(self).strings().size());
}

PyObject* text_list_item(PyObject* self, Py_ssize_t index) {
  const Utf16Texts texts = text_list_entry(self).strings();
  if (index < 0 || static_cast<std::size_t>(index) >= texts.size()) {
    PyErr_SetString(PyExc_IndexError, "index out of range");
    return nullptr;
  }
  return decode(text_at(texts, static_cast<std::size_t>(index)));
}

PyObject* text_list_subscript(PyObject* self, PyObject* key) {
  const Utf16Texts texts = text_list_entry(self).strings();
  const auto length = static_cast<Py_ssize_t>(texts.size());
  if (PySlice_Check(key)) {
    Py_ssize_t start = 0;
    Py_ssize_t stop = 0;
    Py_ssize_t step = 0;
    if (PySlice_Unpack(key, &start, &stop, &step) < 0) return nullptr;
    const Py_ssize_t count = PySlice_AdjustIndices(length, &start, &stop, step);
    PyObject* list = PyList_New(count);
    if (list == nullptr) return nullptr;
    for (Py_ssize_t i = 0, at = start; i < count; ++i, at += step) {
      PyObject* text = decode(text_at(texts, static_cast<std::size_t>(at)));
      if (text == nullptr) {
        Py_DECREF(list);
        return nullptr;
      }
      PyList_SET_ITEM(list, i, text);
    }
    return list;
  }
  Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
  if (index == -1 && PyErr_Occurred() != nullptr) return nullptr;
  if (index < 0) index += length;
  return text_list_item(self, index);
}

// Applies `found` to each position in [start, stop) whose text equals
// `value`; stops early when it returns true. -1 on a Python error.
template <class Found>
int scan_equal(PyObject* self, PyObject* value, Py_ssize_t start, Py_ssize_t stop, Found found) {
  const Py_ssize_t length = text_list_length(self);
  if (start < 0) start = std::max<Py_ssize_t>(start + length, 0);
  if (stop < 0) stop = std::max<Py_ssize_t>(stop + length, 0);
  stop = std::min(stop, length);
  for (Py_ssize_t i = start; i < stop; ++i) {
    PyObject* text = text_list_item(self, i);
    if (text == nullptr) return -1;
    const int equal = PyObject_RichCompareBool(text, value, Py_EQ);
    Py_DECREF(text);
    if (equal < 0) return -1;
    if (equal > 0 && found(i)) break;
  }
  return 0;
}

PyObject* text_list_index(PyObject* self, PyObject* args) {
  PyObject* value = nullptr;
  Py_ssize_t start = 0;
  Py_ssize_t stop = PY_SSIZE_T_MAX;
  if (PyArg_ParseTuple(args, "O|nn:index", &value, &start, &stop) == 0) return nullptr;
  Py_ssize_t at = -1;
  const auto first = [&](Py_ssize_t i) {
    at = i;
    return true;
  };
  if (scan_equal(self, value, start, stop, first) < 0) return nullptr;
  if (at < 0) {
    PyErr_SetString(PyExc_ValueError, "text not in list");
    return nullptr;
  }
  return PyLong_FromSsize_t(at);
}

PyObject* text_list_count(PyObject* self, PyObject* value) {
  Py_ssize_t count = 0;
  const auto every = [&](Py_ssize_t) {
    ++count;
    return false;
  };
  if (scan_equal(self, value, 0, PY_SSIZE_T_MAX, every) < 0) return nullptr;
  return PyLong_FromSsize_t(count);
}

PyObject* text_list_as_list(PyObject* self) {
  return texts_list(text_list_entry(self));
}

// Equal to another TextList or a list with the same texts, like a list.
PyObject* text_list_compare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  if (Py_TYPE(other) == types().text_list) {
    return compare_result(
        same_texts(text_list_entry(self).strings(), text_list_entry(other).strings()), op);
  }
  if (!PyList_Check(other)) Py_RETURN_NOTIMPLEMENTED;
  PyObject* list = text_list_as_list(self);
  if (list == nullptr) return nullptr;
  PyObject* result = PyObject_RichCompare(list, other, op);
  Py_DECREF(list);
  return result;
}

PyObject* text_list_repr(PyObject* self) {
  PyObject* list = text_list_as_list(self);
  if (list == nullptr) return nullptr;
  PyObject* result = PyObject_Repr(list);
  Py_DECREF(list);
  return result;
}

PyMethodDef text_list_methods[] = {
    {"index", text_list_index, METH_VARARGS,
     "index(value, start=0, stop=sys.maxsize) -> int: position of the first equal text."},
    {"count", text_list_count, METH_O, "count(value) -> int: number of equal texts."},
    {"__copy__", return_self, METH_NOARGS, nullptr},
    {"__deepcopy__", return_self, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---- StringTableString: one entry ------------------------------------------

const StringTableEntryView& entry_value(PyObject* self) {
  return *as<EntryObject>(self)->value;
}

void entry_dealloc(PyObject* self) {
  Py_CLEAR(as<EntryObject>(self)->texts);
  deallocate<EntryObject>(self);
}

PyObject* entry_data_id(PyObject* self, void* /*unused*/) {
  return PyLong_FromUnsignedLong(entry_value(self).data_id());
}

PyObject* entry_strings(PyObject* self, void* /*unused*/) {
  auto* entry = as<EntryObject>(self);
  if (entry->texts == nullptr) {
    auto* texts = allocate<TextListObject>(types().text_list, entry->data);
    if (texts == nullptr) return nullptr;
    texts->value = entry->value;
    entry->texts = reinterpret_cast<PyObject*>(texts);
  }
  Py_INCREF(entry->texts);
  return entry->texts;
}

PyObject* entry_variables(PyObject* self, void* /*unused*/) {
  return variables_list(entry_value(self));
}

PyObject* entry_worth_packing(PyObject* self, void* /*unused*/) {
  return PyBool_FromLong(entry_value(self).is_var_name_table_worth_packing() ? 1 : 0);
}

PyObject* entry_compare(PyObject* self, PyObject* other, int op) {
  if ((op != Py_EQ && op != Py_NE) || Py_TYPE(other) != types().entry) Py_RETURN_NOTIMPLEMENTED;
  return compare_result(same_entry(entry_value(self), entry_value(other)), op);
}

PyObject* entry_repr(PyObject* self) {
  const StringTableEntryView& value = entry_value(self);
  PyObject* texts = texts_list(value);
  PyObject* variables = texts == nullptr ? nullptr : variables_list(value);
  PyObject* result = nullptr;
  if (variables != nullptr) {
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

PyGetSetDef entry_getset[] = {
    {"data_id", entry_data_id, nullptr, "The data identifier stored with the entry.", nullptr},
    {"strings", entry_strings, nullptr,
     "The entry's texts (its variants), a sequence of str decoded as they are read.", nullptr},
    {"variables", entry_variables, nullptr, "The entry's variables, a new list of int.", nullptr},
    {"is_var_name_table_worth_packing", entry_worth_packing, nullptr,
     "The entry's flag byte, as a bool.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef entry_methods[] = {
    {"__copy__", return_self, METH_NOARGS, nullptr},
    {"__deepcopy__", return_self, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---- The strings mapping, its views and iterators --------------------------

const TableData& table_of(PyObject* self) {
  return *as<MappingObject>(self)->data;
}

// The value of the iterator's next position, as its kind wants it.
PyObject* view_item(const TableHandle& data, ViewKind kind, std::size_t index) {
  const StringTableEntryView* value = data->entries[index];
  const std::uint32_t key = value->key();
  if (kind == ViewKind::Keys) return PyLong_FromUnsignedLong(key);
  PyObject* entry = make_entry(data, value);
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

PyObject* make_iterator(const TableHandle& data, ViewKind kind) {
  auto* iterator = allocate<IteratorObject>(types().iterator, data);
  if (iterator == nullptr) return nullptr;
  iterator->kind = kind;
  iterator->next = 0;
  return reinterpret_cast<PyObject*>(iterator);
}

PyObject* iterator_next(PyObject* self) {
  auto* iterator = as<IteratorObject>(self);
  if (iterator->next >= iterator->data->entries.size()) return nullptr;
  return view_item(iterator->data, iterator->kind, iterator->next++);
}

PyObject* iterator_length_hint(PyObject* self, PyObject* /*unused*/) {
  auto* iterator = as<IteratorObject>(self);
  return PyLong_FromSize_t(iterator->data->entries.size() - iterator->next);
}

PyMethodDef iterator_methods[] = {
    {"__length_hint__", iterator_length_hint, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The entry under `key` (any object), or null without an error set.
const StringTableEntryView* lookup(const TableData& table, PyObject* key) {
  const auto number = as_u32(key);
  return number ? table.find(*number) : nullptr;
}

// Whether `value` is an entry equal to `expected`.
bool is_entry_equal(PyObject* value, const StringTableEntryView& expected) {
  return Py_TYPE(value) == types().entry && same_entry(entry_value(value), expected);
}

Py_ssize_t mapping_length(PyObject* self) {
  return static_cast<Py_ssize_t>(table_of(self).entries.size());
}

PyObject* mapping_subscript(PyObject* self, PyObject* key) {
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    const StringTableEntryView* value = lookup(table_of(self), key);
    if (value == nullptr) {
      PyErr_SetObject(PyExc_KeyError, key);
      return nullptr;
    }
    return make_entry(as<MappingObject>(self)->data, value);
  });
}

int mapping_contains(PyObject* self, PyObject* key) {
  return guard<int>(-1, [&] { return lookup(table_of(self), key) != nullptr ? 1 : 0; });
}

PyObject* mapping_iter(PyObject* self) {
  return make_iterator(as<MappingObject>(self)->data, ViewKind::Keys);
}

PyObject* mapping_get(PyObject* self, PyObject* const* args, Py_ssize_t count) {
  if (count < 1 || count > 2) {
    PyErr_Format(PyExc_TypeError, "get expected 1 or 2 arguments, got %zd", count);
    return nullptr;
  }
  return guard<PyObject*>(nullptr, [&]() -> PyObject* {
    if (const StringTableEntryView* value = lookup(table_of(self), args[0]); value != nullptr)
      return make_entry(as<MappingObject>(self)->data, value);
    PyObject* fallback = count == 2 ? args[1] : Py_None;
    Py_INCREF(fallback);
    return fallback;
  });
}

PyObject* make_view(PyObject* self, ViewKind kind) {
  auto* view = allocate<ViewObject>(types().view, as<MappingObject>(self)->data);
  if (view == nullptr) return nullptr;
  view->kind = kind;
  return reinterpret_cast<PyObject*>(view);
}

PyObject* mapping_keys(PyObject* self, PyObject* /*unused*/) {
  return make_view(self, ViewKind::Keys);
}

PyObject* mapping_values(PyObject* self, PyObject* /*unused*/) {
  return make_view(self, ViewKind::Values);
}

PyObject* mapping_items(PyObject* self, PyObject* /*unused*/) {
  return make_view(self, ViewKind::Items);
}

PyObject* mapping_to_dict(PyObject* self) {
  PyObject* dict = PyDict_New();
  if (dict == nullptr) return nullptr;
  const auto& data = as<MappingObject>(self)->data;
  for (const StringTableEntryView* value : data->entries) {
    PyObject* number = PyLong_FromUnsignedLong(value->key());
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
PyObject* mapping_compare(PyObject* self, PyObject* other, int op) {
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  const TableData& table = table_of(self);
  if (Py_TYPE(other) == types().mapping) {
    const TableData& theirs = table_of(other);
    const bool equal = std::ranges::equal(table.entries, theirs.entries, [](auto* a, auto* b) {
      return a->key() == b->key() && same_entry(*a, *b);
    });
    return compare_result(equal, op);
  }
  const int is_mapping = PyObject_IsInstance(other, types().mapping_abc);
  if (is_mapping < 0) return nullptr;
  if (is_mapping == 0) Py_RETURN_NOTIMPLEMENTED;
  const Py_ssize_t their_length = PyObject_Length(other);
  if (their_length < 0) return nullptr;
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
    equal = is_entry_equal(theirs, *table.entries[i]);
    Py_DECREF(theirs);
  }
  return compare_result(equal, op);
}

PyObject* mapping_repr(PyObject* self) {
  PyObject* dict = mapping_to_dict(self);
  if (dict == nullptr) return nullptr;
  PyObject* result = PyObject_Repr(dict);
  Py_DECREF(dict);
  return result;
}

PyMethodDef mapping_methods[] = {
    {"get", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(mapping_get)),
     METH_FASTCALL, "get(key, default=None): the entry under key, or default."},
    {"keys", mapping_keys, METH_NOARGS, "A view of the keys, ascending."},
    {"values", mapping_values, METH_NOARGS, "A view of the entries, in key order."},
    {"items", mapping_items, METH_NOARGS, "A view of (key, entry) pairs, in key order."},
    {"__copy__", return_self, METH_NOARGS, nullptr},
    {"__deepcopy__", return_self, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

Py_ssize_t view_length(PyObject* self) {
  return static_cast<Py_ssize_t>(as<ViewObject>(self)->data->entries.size());
}

PyObject* view_iter(PyObject* self) {
  return make_iterator(as<ViewObject>(self)->data, as<ViewObject>(self)->kind);
}

int view_contains(PyObject* self, PyObject* item) {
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

PyObject* view_repr(PyObject* self) {
  static constexpr const char* kNames[] = {"StringTableKeys", "StringTableValues",
                                           "StringTableItems"};
  PyObject* list = PySequence_List(self);
  if (list == nullptr) return nullptr;
  PyObject* result =
      PyUnicode_FromFormat("%s(%R)", kNames[static_cast<int>(as<ViewObject>(self)->kind)], list);
  Py_DECREF(list);
  return result;
}

// ---- StringTable -------------------------------------------------------------

const StringTableView& table_view(PyObject* self) {
  return as<TableObject>(self)->data->view;
}

void table_dealloc(PyObject* self) {
  Py_CLEAR(as<TableObject>(self)->strings);
  deallocate<TableObject>(self);
}

PyObject* table_id(PyObject* self, void* /*unused*/) {
  return PyLong_FromUnsignedLong(table_view(self).id());
}

PyObject* table_language(PyObject* self, void* /*unused*/) {
  return PyLong_FromUnsignedLong(table_view(self).language());
}

PyObject* table_strings(PyObject* self, void* /*unused*/) {
  auto* table = as<TableObject>(self);
  if (table->strings == nullptr) {
    auto* mapping = allocate<MappingObject>(types().mapping, table->data);
    if (mapping == nullptr) return nullptr;
    table->strings = reinterpret_cast<PyObject*>(mapping);
  }
  Py_INCREF(table->strings);
  return table->strings;
}

PyObject* table_compare(PyObject* self, PyObject* other, int op) {
  if ((op != Py_EQ && op != Py_NE) || Py_TYPE(other) != types().table) Py_RETURN_NOTIMPLEMENTED;
  return compare_result(
      same_table(*as<TableObject>(self)->data, *as<TableObject>(other)->data), op);
}

PyObject* table_repr(PyObject* self) {
  const TableData& data = *as<TableObject>(self)->data;
  const std::string text = "<StringTable " + hex_id(data.view.id()) +
                           " language=" + std::to_string(data.view.language()) + ", " +
                           std::to_string(data.entries.size()) + " entries>";
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyGetSetDef table_getset[] = {
    {"id", table_id, nullptr, "The identifier the table names itself by.", nullptr},
    {"language", table_language, nullptr, "The table's language (1 for English).", nullptr},
    {"strings", table_strings, nullptr,
     "The entries by key: a read-only Mapping[int, StringTableString] in ascending key order.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef table_methods[] = {
    {"__copy__", return_self, METH_NOARGS, nullptr},
    {"__deepcopy__", return_self, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// ---- Type creation -----------------------------------------------------------

// Instances come only from the package, never from calling the class.
constexpr unsigned kTypeFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION |
                                Py_TPFLAGS_IMMUTABLETYPE;

// Values (tables, entries, mappings, text lists) compare by content and,
// like dict and list, are unhashable; views and iterators keep identity.
enum class Hash { ByIdentity, None };

template <class Object>
PyTypeObject* make_type(const char* name, std::vector<PyType_Slot> slots, Hash hash,
                        unsigned extra_flags = 0) {
  if (hash == Hash::None)
    slots.push_back({Py_tp_hash, reinterpret_cast<void*>(PyObject_HashNotImplemented)});
  slots.push_back({0, nullptr});
  PyType_Spec spec{name, static_cast<int>(sizeof(Object)), 0, kTypeFlags | extra_flags,
                   slots.data()};
  PyObject* type = PyType_FromSpec(&spec);
  if (type == nullptr) throw py::error_already_set();
  return reinterpret_cast<PyTypeObject*>(type);
}

template <class F>
void* slot(F* function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

void add_string_table_types(py::module_& m) {
  Types& t = types();
  t.text_list = make_type<TextListObject>(
      "ostrel_dat.TextList", {{Py_tp_dealloc, slot(deallocate<TextListObject>)},
                              {Py_sq_length, slot(text_list_length)},
                              {Py_sq_item, slot(text_list_item)},
                              {Py_mp_length, slot(text_list_length)},
                              {Py_mp_subscript, slot(text_list_subscript)},
                              {Py_tp_richcompare, slot(text_list_compare)},
                              {Py_tp_repr, slot(text_list_repr)},
                              {Py_tp_methods, text_list_methods},
                              {Py_tp_doc, const_cast<char*>("The texts of an entry.")}},
      Hash::None, Py_TPFLAGS_SEQUENCE);
  t.entry = make_type<EntryObject>(
      "ostrel_dat.StringTableString",
      {{Py_tp_dealloc, slot(entry_dealloc)},
       {Py_tp_getset, entry_getset},
       {Py_tp_methods, entry_methods},
       {Py_tp_richcompare, slot(entry_compare)},
       {Py_tp_repr, slot(entry_repr)},
       {Py_tp_doc, const_cast<char*>("One entry of a string table: its texts and variables.")}},
      Hash::None);
  t.iterator = make_type<IteratorObject>(
      "ostrel_dat.StringTableIterator", {{Py_tp_dealloc, slot(deallocate<IteratorObject>)},
                                         {Py_tp_iter, slot(PyObject_SelfIter)},
                                         {Py_tp_iternext, slot(iterator_next)},
                                         {Py_tp_methods, iterator_methods}},
      Hash::ByIdentity);
  t.view = make_type<ViewObject>("ostrel_dat.StringTableView",
                                 {{Py_tp_dealloc, slot(deallocate<ViewObject>)},
                                  {Py_sq_length, slot(view_length)},
                                  {Py_sq_contains, slot(view_contains)},
                                  {Py_tp_iter, slot(view_iter)},
                                  {Py_tp_repr, slot(view_repr)}},
                                 Hash::ByIdentity);
  t.mapping = make_type<MappingObject>(
      "ostrel_dat.StringTableMapping",
      {{Py_tp_dealloc, slot(deallocate<MappingObject>)},
       {Py_mp_length, slot(mapping_length)},
       {Py_mp_subscript, slot(mapping_subscript)},
       {Py_sq_contains, slot(mapping_contains)},
       {Py_tp_iter, slot(mapping_iter)},
       {Py_tp_richcompare, slot(mapping_compare)},
       {Py_tp_repr, slot(mapping_repr)},
       {Py_tp_methods, mapping_methods},
       {Py_tp_doc, const_cast<char*>("The entries of a string table by key.")}},
      Hash::None, Py_TPFLAGS_MAPPING);
  t.table = make_type<TableObject>(
      "ostrel_dat.StringTable",
      {{Py_tp_dealloc, slot(table_dealloc)},
       {Py_tp_getset, table_getset},
       {Py_tp_methods, table_methods},
       {Py_tp_richcompare, slot(table_compare)},
       {Py_tp_repr, slot(table_repr)},
       {Py_tp_doc, const_cast<char*>("A parsed string table: texts under 32-bit keys.")}},
      Hash::None);

  py::module_ abc = py::module_::import("collections.abc");
  t.mapping_abc = py::object(abc.attr("Mapping")).release().ptr();
  abc.attr("Mapping").attr("register")(py::handle(reinterpret_cast<PyObject*>(t.mapping)));
  abc.attr("Sequence").attr("register")(py::handle(reinterpret_cast<PyObject*>(t.text_list)));

  m.attr("StringTable") = py::handle(reinterpret_cast<PyObject*>(t.table));
  m.attr("StringTableString") = py::handle(reinterpret_cast<PyObject*>(t.entry));
}

py::object make_table_object(TableHandle data) {
  auto* table = allocate<TableObject>(types().table, data);
  if (table == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(table));
}

}  // namespace ostrel_dat::python
