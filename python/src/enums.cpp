/*
 * Builds three enum.IntEnum classes at import from the C++ enumerators' names and values, and
 * stores a borrowed pointer to each member in one process-wide table. to_python answers by looking
 * a value up in that table, and to_dat_kind and to_file_type check a Python int against the same
 * counts or table. The table is filled only by add_enums, so it must run before any of these
 * conversions is used.
 */
#include "enums.hpp"

#include <array>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "arguments.hpp"

namespace ostrel_dat::python {
namespace {

// The values 0..3 and 0..11 are tried; a value whose to_string name is empty gets no member.
constexpr std::size_t kDatKinds = 4;
constexpr std::size_t kErrorKinds = 12;

// Borrowed pointers to the members. The module holds the classes, which hold
// their members, for as long as the extension can be called; nothing here is
// ever destroyed, so no Python object is released after the interpreter ends.
struct Members {
  std::array<PyObject*, kDatKinds> dat_kind{};
  std::array<PyObject*, kErrorKinds> error_kind{};
  std::unordered_map<std::uint32_t, PyObject*> file_type;
};

Members& members() {
  // Allocated once on first use and never deleted, so no destructor runs during static destruction
  // at exit.
  static auto* table = new Members;
  return *table;
}

// Pairs in the (name, value) form the functional IntEnum API takes, e.g. a name "X" for value 0
// gives ("X", 0).
template <class Enum>
py::list names_and_values(std::span<const std::uint32_t> values) {
  py::list pairs;
  for (std::uint32_t value : values) {
    const std::string_view name = to_string(static_cast<Enum>(value));
    if (!name.empty()) pairs.append(py::make_tuple(py::str(name.data(), name.size()), value));
  }
  return pairs;
}

// counting(4) gives {0, 1, 2, 3}.
std::vector<std::uint32_t> counting(std::uint32_t count) {
  std::vector<std::uint32_t> values(count);
  for (std::uint32_t i = 0; i < count; ++i)
    values[i] = i;
  return values;
}

py::object make_enum(py::module_& m, const char* name, const py::list& pairs, const char* doc) {
  py::object int_enum = py::module_::import("enum").attr("IntEnum");
  // Setting module places the class under ostrel_dat for repr and pickling rather than under this
  // extension's internal module.
  py::object cls = int_enum(name, pairs, py::arg("module") = "ostrel_dat");
  cls.attr("__doc__") = doc;
  m.attr(name) = cls;
  return cls;
}

// Borrowing adds a reference, so the caller owns a new one while the table keeps its borrowed
// pointer.
py::object borrowed(PyObject* member) {
  return py::reinterpret_borrow<py::object>(member);
}

}  // namespace

void add_enums(py::module_& m) {
  Members& table = members();

  const auto kinds = counting(kDatKinds);
  py::object dat_kind = make_enum(m, "DatKind", names_and_values<DatKind>(kinds),
                                  "The kind of an archive, judged from its header.");
  for (std::uint32_t v : kinds)
    table.dat_kind[v] = dat_kind(v).ptr();

  const auto error_kinds = counting(kErrorKinds);
  py::object error_kind = make_enum(m, "DatErrorKind", names_and_values<DatErrorKind>(error_kinds),
                                    "The kind of a DatError.");
  for (std::uint32_t v : error_kinds)
    table.error_kind[v] = error_kind(v).ptr();

  py::list type_pairs;
  // FileType values come from kFileTypes rather than a count, so they are kept in a map keyed by
  // value, which to_file_type also uses to test membership.
  for (const FileTypeInfo& info : kFileTypes) {
    type_pairs.append(py::make_tuple(py::str(info.name.data(), info.name.size()),
                                     static_cast<std::uint32_t>(info.type)));
  }
  py::object file_type = make_enum(m, "FileType", type_pairs,
                                   "The type of a file, judged from its identifier.");
  for (const FileTypeInfo& info : kFileTypes) {
    const auto value = static_cast<std::uint32_t>(info.type);
    table.file_type[value] = file_type(value).ptr();
  }
}

py::object to_python(DatKind kind) {
  // at() throws std::out_of_range for a value outside the array instead of reading past it.
  return borrowed(members().dat_kind.at(static_cast<std::size_t>(kind)));
}

py::object to_python(DatFileType type) {
  return borrowed(members().file_type.at(static_cast<std::uint32_t>(type)));
}

py::object to_python(DatErrorKind kind) {
  return borrowed(members().error_kind.at(static_cast<std::size_t>(kind)));
}

namespace {

// Checked apart from the range, so a float or str raises TypeError while an int that names no
// member raises ValueError.
void require_int(py::handle value, const char* what) {
  if (!PyIndex_Check(value.ptr())) {
    throw py::type_error(std::string(what) + ", not " +
                         std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
}

}  // namespace

DatKind to_dat_kind(py::handle value) {
  require_int(value, "kind must be a DatKind");
  const auto number = as_u32(value);
  // as_u32 gives nothing for a negative or too-large int: -1 fails there, and 4 fails the count
  // test; both raise ValueError.
  if (!number || *number >= kDatKinds) {
    throw py::value_error(std::string(py::repr(value)) + " is not a valid DatKind");
  }
  return static_cast<DatKind>(*number);
}

DatFileType to_file_type(py::handle value) {
  require_int(value, "a file type must be a FileType");
  const auto number = as_u32(value);
  // An int in range but absent from the map, such as a value kFileTypes does not list, is refused
  // here too.
  if (!number || !members().file_type.contains(*number)) {
    throw py::value_error(std::string(py::repr(value)) + " is not a valid FileType");
  }
  return static_cast<DatFileType>(*number);
}

}  // namespace ostrel_dat::python
