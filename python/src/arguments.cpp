/*
 * Converts Python arguments into the library's types and back: ints into checked 32-bit numbers,
 * path-like objects into filesystem paths, buffer-exporting objects into views held by a
 * ByteBuffer, and spans into new bytes objects. to_u32 and as_u32 share index_of and in_u32_range
 * and differ only in that one raises while the other returns nothing. Errors from the C API are
 * passed on as the pending Python exception by throwing error_already_set.
 */
#include "arguments.hpp"

#include <cstring>
#include <string>

namespace ostrel_dat::python {
namespace {

// Copies at least this large are worth giving up the GIL for.
constexpr std::size_t kUnlockedCopy = 1 << 20;

// Sets the Python error indicator before throwing, so pybind11 hands exactly this exception type
// and message back to the caller.
[[noreturn]] void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

// The int behind `value`, or nothing when it has no __index__.
std::optional<py::int_> index_of(py::handle value) {
  // A float or str has no __index__ and gives nothing, so to_u32 raises TypeError for it; bool
  // does have one, so True is taken as 1.
  if (!PyIndex_Check(value.ptr())) return std::nullopt;
  PyObject* number = PyNumber_Index(value.ptr());
  // __index__ itself may raise; that exception is passed on unchanged.
  if (number == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::int_>(number);
}

// The number, or nothing when it lies outside 0..0xFFFFFFFF.
std::optional<std::uint32_t> in_u32_range(const py::int_& number) {
  int overflow = 0;
  // Overflow is reported through the flag rather than raised, so 2**70 gives nothing. A -1 with no
  // error pending is a real -1, which the sign test then rejects, as it rejects 0x100000000
  // (4294967296) for being too large.
  const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (value == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  if (overflow != 0 || value < 0 || value > 0xFFFFFFFFLL) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t to_u32(py::handle value, const char* what) {
  const auto number = index_of(value);
  if (!number) {
    raise(PyExc_TypeError, std::string(what) + " must be an int, not " +
                               std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
  const auto u32 = in_u32_range(*number);
  if (!u32) {
    // With what = "size" and -1, the message reads "size -1 is outside 0..0xFFFFFFFF".
    raise(PyExc_OverflowError, std::string(what) + " " + std::string(py::repr(*number)) +
                                   " is outside 0..0xFFFFFFFF");
  }
  return *u32;
}

std::optional<std::uint32_t> as_u32(py::handle value) {
  const auto number = index_of(value);
  return number ? in_u32_range(*number) : std::nullopt;
}

std::filesystem::path to_path(py::handle path) {
  // PyOS_FSPath accepts str, bytes and os.PathLike and raises TypeError otherwise. A str is
  // encoded with the filesystem encoding and error handler, so names os.listdir decoded with
  // surrogate escapes turn back into their original bytes.
  auto name = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
  if (!name) throw py::error_already_set();
  if (PyUnicode_Check(name.ptr())) {
    name = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(name.ptr()));
    if (!name) throw py::error_already_set();
  }
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(name.ptr(), &data, &size) != 0) throw py::error_already_set();
  const std::string bytes(data, static_cast<std::size_t>(size));
  // A C path stops at the first NUL, so such a name would open a different file; it is refused
  // instead.
  if (bytes.find('\0') != std::string::npos) raise(PyExc_ValueError, "embedded null byte");
  return std::filesystem::path(bytes);
}

ByteBuffer::ByteBuffer(py::handle object) {
  // PyBUF_SIMPLE asks for one contiguous run of bytes; an object that cannot export one raises
  // here.
  if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) throw py::error_already_set();
}

ByteBuffer::~ByteBuffer() {
  PyBuffer_Release(&view_);
}

py::bytes to_bytes(std::span<const std::uint8_t> data) {
  // The bytes object is allocated at its final size with unset contents and filled in place.
  auto bytes = py::reinterpret_steal<py::bytes>(
      PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(data.size())));
  if (!bytes) throw py::error_already_set();
  // Nobody else sees the new object yet, so it may be filled without the GIL.
  char* out = PyBytes_AS_STRING(bytes.ptr());
  // kUnlockedCopy is 1 << 20, so a 1,048,576-byte copy runs without the GIL and one a byte shorter
  // runs with it.
  if (data.size() >= kUnlockedCopy) {
    py::gil_scoped_release unlocked;
    std::memcpy(out, data.data(), data.size());
  } else if (!data.empty()) {
    std::memcpy(out, data.data(), data.size());
  }
  return bytes;
}

}  // namespace ostrel_dat::python
