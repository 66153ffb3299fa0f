// What the string table types know of each other: the registry of the types
// and the constructors one type calls to hand out another. Each type lives
// in a file of its own; string_table_objects.cpp creates them all.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#include "table_data.hpp"

namespace ostrel_dat::python {

struct Types {
  PyTypeObject* table = nullptr;      // StringTable
  PyTypeObject* mapping = nullptr;    // StringTableMapping, a table's `strings`
  PyTypeObject* entry = nullptr;      // StringTableString
  PyTypeObject* text_list = nullptr;  // TextList, an entry's `strings`
  PyTypeObject* view = nullptr;       // StringTableView: keys(), values(), items()
  PyTypeObject* iterator = nullptr;   // StringTableIterator
  PyObject* mapping_abc = nullptr;    // collections.abc.Mapping
};

// Created once and never released, like the module that holds them.
Types& types();

// What a view, or an iterator over one, gives.
enum class ViewKind { Keys, Values, Items };

// Each creates its type; string_table_objects.cpp stores them in types().
PyTypeObject* create_text_list_type();
PyTypeObject* create_entry_type();
PyTypeObject* create_iterator_type();
PyTypeObject* create_view_type();
PyTypeObject* create_mapping_type();
PyTypeObject* create_table_type();

// New references, or null with a Python error set.
PyObject* make_text_list(const TableHandle& data, const StringTableEntryView* value);
PyObject* make_entry(const TableHandle& data, const StringTableEntryView* value);
PyObject* make_iterator(const TableHandle& data, ViewKind kind);
PyObject* make_view(const TableHandle& data, ViewKind kind);
PyObject* make_mapping(const TableHandle& data);

// A new list of the entry's texts, decoded.
PyObject* texts_list(const StringTableEntryView& entry);

// Whether `value` is a StringTableString equal to `expected`.
bool is_entry_equal(PyObject* value, const StringTableEntryView& expected);

// The entry under `key` (any object), or null without an error set.
const StringTableEntryView* lookup(const TableData& table, PyObject* key);

}  // namespace ostrel_dat::python
