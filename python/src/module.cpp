// The extension module ostrel_dat._ostrel_dat; the package re-exports it.
#include <pybind11/pybind11.h>

#include "archive.hpp"
#include "arguments.hpp"
#include "enums.hpp"
#include "errors.hpp"
#include "ostrel_dat/decompress.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table_file.hpp"
#include "string_table_objects.hpp"
#include "table_data.hpp"
#include "unlocked.hpp"

namespace py = pybind11;

namespace ostrel_dat::python {
namespace {

// to_u32 checks the identifier, naming it "file id" in its error. With kind None the type is
// judged by from_id; otherwise from_id_in_dat uses the DatKind converted by to_dat_kind.
py::object file_type(py::handle id_object, py::handle kind) {
  const std::uint32_t id = to_u32(id_object, "file id");
  if (kind.is_none()) return to_python(from_id(id));
  return to_python(from_id_in_dat(id, to_dat_kind(kind)));
}

py::bytes decompress(py::handle data) {
  // The buffer is taken from `data` with the GIL held; the lambda inside unlocked reads only its
  // bytes, and the Python bytes object is made after unlocked returns.
  const ByteBuffer input(data);
  return to_bytes(unlocked([&] { return decompress_lrs(input.bytes()); }));
}

py::tuple parse_string_table(py::handle data) {
  const ByteBuffer input(data);
  auto parsed = unlocked([&] { return parse_payload(input.bytes()); });
  // A failed parse raises ParseError. On success the table is moved into a StringTable object and
  // paired with the count of bytes consumed, so checking for trailing bytes is left to the caller.
  if (!parsed) raise_parse_error(parsed.error());
  return py::make_tuple(make_table_object(std::move(parsed->table)), parsed->consumed);
}

}  // namespace
}  // namespace ostrel_dat::python

PYBIND11_MODULE(_ostrel_dat, m) {
  using namespace ostrel_dat::python;
  m.doc() = "Reader of block-structured .dat game-data archives.";
  m.attr("__version__") = OSTREL_DAT_VERSION;
  add_enums(m);
  add_errors(m);
  // Fills the types() table; until this has run, the string table type pointers are null, so it
  // must come before anything that builds table objects.
  add_string_table_types(m);
  add_archive(m);
  m.def("file_type", &file_type, py::arg("id"), py::arg("kind") = py::none(),
        "The FileType of an identifier within an archive of the given DatKind, or judged from "
        "the identifier alone when kind is None.");
  m.def("decompress_lrs", &decompress, py::arg("data"),
        "Expands a compressed payload (4-byte output size, then the token stream). Never fails: "
        "damaged input gives shorter output.");
  m.def("parse_string_table", &parse_string_table, py::arg("data"),
        "Parses a string table payload from its first byte: (table, bytes consumed). Bytes after "
        "the table are allowed.");
}
