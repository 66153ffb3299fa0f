// Python arguments in the library's terms: 32-bit numbers (file identifiers,
// offsets, sizes), filesystem paths and borrowed bytes; and bytes results.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace ostrel_dat::python {

namespace py = pybind11;

// An int (or any object with __index__) in 0..0xFFFFFFFF. TypeError for
// other types and OverflowError outside the range, naming `what`: a value
// is never truncated to 32 bits.
std::uint32_t to_u32(py::handle value, const char* what);

// The same conversion without raising, for membership tests: nothing for a
// non-int or an int outside the range.
std::optional<std::uint32_t> as_u32(py::handle value);

// A str, bytes or os.PathLike as a path; str is encoded the way the os module
// encodes it, so every name os.listdir returns can be opened. TypeError for
// other types, ValueError for an embedded NUL.
std::filesystem::path to_path(py::handle path);

// A read-only view of a bytes-like object (bytes, bytearray, memoryview,
// ...), held until destruction; the object cannot be resized meanwhile, so
// the bytes may be read without the GIL. Destroy it with the GIL held.
class ByteBuffer {
 public:
  explicit ByteBuffer(py::handle object);
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  std::span<const std::uint8_t> bytes() const noexcept {
    return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
  }

 private:
  Py_buffer view_{};
};

// A bytes object holding a copy of `data`; large copies run without the GIL.
py::bytes to_bytes(std::span<const std::uint8_t> data);

}  // namespace ostrel_dat::python
