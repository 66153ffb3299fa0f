// TextList: the texts of one entry as a read-only sequence of str, each
// decoded when it is read.
#include <algorithm>
#include <iterator>

#include "object_support.hpp"
#include "string_table_types.hpp"

namespace ostrel_dat::python {
namespace {

// `value` points into the table's payload. `data` keeps that payload alive for as long as this
// object exists.
struct TextListObject {
  PyObject_HEAD
  TableHandle data;
  const StringTableEntryView* value;
};

const StringTableEntryView& entry_of(PyObject* self) {
  return *as<TextListObject>(self)->value;
}

// The text at `index` < texts.size(); the texts are found by walking from
// the first, as their lengths are stored in front of each.
Utf16Text text_at(const Utf16Texts& texts, std::size_t index) {
  // Because reaching a position means walking from the first text, item costs grow with the index.
  // Slices and scans, which call this once per position, grow with the square of the count.
  auto it = texts.begin();
  std::advance(it, static_cast<std::ptrdiff_t>(index));
  return *it;
}

Py_ssize_t length(PyObject* self) {
  return static_cast<Py_ssize_t>(entry_of(self).strings().size());
}

// Negative indexes arrive here already shifted: by subscript, or by Python's sequence protocol,
// which adds the length when sq_length exists. Anything still out of range raises IndexError.
PyObject* item(PyObject* self, Py_ssize_t index) {
  const Utf16Texts texts = entry_of(self).strings();
  if (index < 0 || static_cast<std::size_t>(index) >= texts.size()) {
    PyErr_SetString(PyExc_IndexError, "index out of range");
    return nullptr;
  }
  return decode(text_at(texts, static_cast<std::size_t>(index)));
}

// A slice gives a new list of str, not a TextList. For example, with 5 texts, [::2] adjusts to
// start 0, stop 5, step 2, so count is 3 and positions 0, 2 and 4 are decoded.
PyObject* subscript(PyObject* self, PyObject* key) {
  const Utf16Texts texts = entry_of(self).strings();
  const auto size = static_cast<Py_ssize_t>(texts.size());
  if (PySlice_Check(key)) {
    Py_ssize_t start = 0;
    Py_ssize_t stop = 0;
    Py_ssize_t step = 0;
    // PySlice_Unpack raises for a zero step, so the loop never sees one.
    if (PySlice_Unpack(key, &start, &stop, &step) < 0) return nullptr;
    const Py_ssize_t count = PySlice_AdjustIndices(size, &start, &stop, step);
    PyObject* list = PyList_New(count);
    if (list == nullptr) return nullptr;
    for (Py_ssize_t i = 0, at = start; i < count; ++i, at += step) {
      PyObject* text = decode(text_at(texts, static_cast<std::size_t>(at)));
      // The partly filled list is dropped. Its unfilled slots are still null, which list
      // deallocation tolerates.
      if (text == nullptr) {
        Py_DECREF(list);
        return nullptr;
      }
      PyList_SET_ITEM(list, i, text);
    }
    return list;
  }
  // A non-integer key raises TypeError. An integer too large for Py_ssize_t raises IndexError. A
  // -1 with no error set is a real index.
  Py_ssize_t index = PyNumber_AsSsize_t(key, PyExc_IndexError);
  if (index == -1 && PyErr_Occurred() != nullptr) return nullptr;
  // With 3 texts, -1 becomes 2, while -4 becomes -1 and is rejected by item.
  if (index < 0) index += size;
  return item(self, index);
}

// Applies `found` to each position in [start, stop) whose text equals
// `value`; stops early when it returns true. -1 on a Python error.
template <class Found>
int scan_equal(PyObject* self, PyObject* value, Py_ssize_t start, Py_ssize_t stop, Found found) {
  const Py_ssize_t size = length(self);
  // Bounds follow list.index. With 4 texts, start -2 becomes 2, start -9 clamps to 0, and the
  // default stop of PY_SSIZE_T_MAX clamps to 4. A start past the end runs no iterations.
  if (start < 0) start = std::max<Py_ssize_t>(start + size, 0);
  if (stop < 0) stop = std::max<Py_ssize_t>(stop + size, 0);
  stop = std::min(stop, size);
  for (Py_ssize_t i = start; i < stop; ++i) {
    PyObject* text = item(self, i);
    if (text == nullptr) return -1;
    // Each text is decoded afresh and compared with ==, so the value's own __eq__ takes part.
    const int equal = PyObject_RichCompareBool(text, value, Py_EQ);
    Py_DECREF(text);
    if (equal < 0) return -1;
    if (equal > 0 && found(i)) break;
  }
  return 0;
}

// Start and stop are optional ("|nn"). The callback records the first match and returns true,
// which stops the scan.
PyObject* index_of(PyObject* self, PyObject* args) {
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

PyObject* count(PyObject* self, PyObject* value) {
  Py_ssize_t found = 0;
  // This callback never stops the scan, so every position from 0 to the end is tested.
  const auto every = [&](Py_ssize_t) {
    ++found;
    return false;
  };
  if (scan_equal(self, value, 0, PY_SSIZE_T_MAX, every) < 0) return nullptr;
  return PyLong_FromSsize_t(found);
}

// Texts compare as the str they read as, as in a list: different lone
// surrogates both read as U+FFFD.
bool same_texts(const Utf16Texts& a, const Utf16Texts& b) {
  return a.size() == b.size() &&
         std::ranges::equal(a, b, [](const Utf16Text& x, const Utf16Text& y) {
           // Equal bytes settle a pair without decoding. Only pairs whose bytes differ are decoded
           // and compared as text.
           return std::ranges::equal(x.bytes(), y.bytes()) || x.decode() == y.decode();
         });
}

// Equal to another TextList or a list with the same texts, like a list.
PyObject* compare(PyObject* self, PyObject* other, int op) {
  // Two TextLists compare directly without building lists. Against a list, the texts are decoded
  // into a list and the comparison is handed to the list's own rules. Any other type gets
  // NotImplemented.
  if (op != Py_EQ && op != Py_NE) Py_RETURN_NOTIMPLEMENTED;
  if (Py_TYPE(other) == types().text_list)
    return compare_result(same_texts(entry_of(self).strings(), entry_of(other).strings()), op);
  if (!PyList_Check(other)) Py_RETURN_NOTIMPLEMENTED;
  PyObject* list = texts_list(entry_of(self));
  if (list == nullptr) return nullptr;
  PyObject* result = PyObject_RichCompare(list, other, op);
  Py_DECREF(list);
  return result;
}

// Shows the texts as a list of str would, e.g. ['a', 'b'].
PyObject* repr(PyObject* self) {
  PyObject* list = texts_list(entry_of(self));
  if (list == nullptr) return nullptr;
  PyObject* result = PyObject_Repr(list);
  Py_DECREF(list);
  return result;
}

// Copies return the same object, since nothing in a text list can be changed.
PyMethodDef methods[] = {
    {"index", index_of, METH_VARARGS,
     "index(value, start=0, stop=sys.maxsize) -> int: position of the first equal text."},
    {"count", count, METH_O, "count(value) -> int: number of equal texts."},
    {"__copy__", return_self, METH_NOARGS, nullptr},
    {"__deepcopy__", return_self, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

// Walks the texts once, in order, so building the whole list costs time linear in the count,
// unlike repeated indexing.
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

// `value` must belong to the table behind `data`. Only the raw pointer is kept, and `data` keeps
// it valid.
PyObject* make_text_list(const TableHandle& data, const StringTableEntryView* value) {
  auto* texts = allocate<TextListObject>(types().text_list, data);
  if (texts == nullptr) return nullptr;
  texts->value = value;
  return as_object(texts);
}

// Registering both the sequence and mapping slots lets integer indexing and slicing go through
// subscript. Py_TPFLAGS_SEQUENCE makes match statements treat the object as a sequence.
PyTypeObject* create_text_list_type() {
  return make_type("ostrel_dat.TextList", sizeof(TextListObject),
                   {{Py_tp_dealloc, slot(deallocate<TextListObject>)},
                    {Py_sq_length, slot(length)},
                    {Py_sq_item, slot(item)},
                    {Py_mp_length, slot(length)},
                    {Py_mp_subscript, slot(subscript)},
                    {Py_tp_richcompare, slot(compare)},
                    {Py_tp_repr, slot(repr)},
                    {Py_tp_methods, methods},
                    {Py_tp_doc, const_cast<char*>("The texts of an entry.")}},
                   Hash::None, Py_TPFLAGS_SEQUENCE);
}

}  // namespace ostrel_dat::python
