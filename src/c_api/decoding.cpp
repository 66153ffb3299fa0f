// The decoding primitives for tool writers: packed integers and the
// expansion of compressed payloads, over bytes the caller holds.
#include <span>

#include "c_api/buffer_protocol.hpp"
#include "c_api/handles.hpp"
#include "ostrel_dat/decompress.hpp"
#include "ostrel_dat/packed_int.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::c_api;

extern "C" {

// Reads one packed integer from the front of the bytes. When consumed is given, it receives the
// cursor's position after the read, which is the number of bytes the value took.
int ostrel_dat_read_compressed_u32(const uint8_t* data, size_t size, uint32_t* value,
                                   size_t* consumed, ostrel_dat_error** error) {
  return guarded(error, [&]() -> int {
    constexpr const char* kFunction = "ostrel_dat_read_compressed_u32";
    // A null pointer with size 0 is accepted as empty input, and the read then fails with the
    // cursor's end-of-data error.
    if (data == nullptr && size != 0) return fail_argument(error, kFunction, "data is NULL");
    if (value == nullptr) return fail_argument(error, kFunction, "value is NULL");
    ByteCursor cursor(std::span(data, size));
    const auto read = read_compressed_u32(cursor);
    if (!read) return fail(error, DatError(read.error()));
    *value = *read;
    if (consumed != nullptr) *consumed = cursor.position();
    return OSTREL_DAT_OK;
  });
}

// Returns 0 for null input. When no declared size can be read from the input, it falls back to the
// input's own size.
uint64_t ostrel_dat_decompress_lrs_bound(const uint8_t* input, size_t size) {
  if (input == nullptr) return 0;
  const auto declared = declared_size(std::span(input, size));
  return declared ? expansion_bound(size, *declared) : size;
}

// Callers can call this twice. The first call with capacity 0 gets the size and
// OSTREL_DAT_SHORT_BUFFER unless the output is empty, and a second call with that capacity gets
// the bytes. Each call decompresses again.
int ostrel_dat_decompress_lrs(const uint8_t* input, size_t input_size, uint8_t* buffer,
                              size_t capacity, size_t* size, ostrel_dat_error** error) {
  return guarded(error, [&]() -> int {
    constexpr const char* kFunction = "ostrel_dat_decompress_lrs";
    if (input == nullptr && input_size != 0) return fail_argument(error, kFunction, "input is NULL");
    if (size == nullptr) return fail_argument(error, kFunction, "size is NULL");
    if (buffer == nullptr && capacity != 0) {
      return fail_argument(error, kFunction, "buffer is NULL but capacity is not 0");
    }
    return copy_out(decompress_lrs(std::span(input, input_size)), buffer, capacity, size);
  });
}

}  // extern "C"
