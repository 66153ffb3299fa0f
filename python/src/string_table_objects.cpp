// Creates the string table types once, when the module is imported, and
// registers the mapping and the text list with collections.abc.
#include "string_table_objects.hpp"

#include "string_table_types.hpp"

namespace ostrel_dat::python {

Types& types() {
  static Types table;
  return table;
}

void add_string_table_types(py::module_& m) {
  Types& t = types();
  t.text_list = create_text_list_type();
  t.entry = create_entry_type();
  t.iterator = create_iterator_type();
  t.view = create_view_type();
  t.mapping = create_mapping_type();
  t.table = create_table_type();

  py::module_ abc = py::module_::import("collections.abc");
  t.mapping_abc = py::object(abc.attr("Mapping")).release().ptr();
  abc.attr("Mapping").attr("register")(py::handle(reinterpret_cast<PyObject*>(t.mapping)));
  abc.attr("Sequence").attr("register")(py::handle(reinterpret_cast<PyObject*>(t.text_list)));

  m.attr("StringTable") = py::handle(reinterpret_cast<PyObject*>(t.table));
  m.attr("StringTableString") = py::handle(reinterpret_cast<PyObject*>(t.entry));
}

}  // namespace ostrel_dat::python
