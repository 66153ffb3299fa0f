// The one way the C API hands variable-sized bytes to a caller's buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "ostrel_dat/ostrel_dat.h"

namespace ostrel_dat::c_api {

// Sets *size to the byte count and copies the bytes only when the buffer
// holds them all; a buffer too small is left untouched.
inline int copy_out(std::span<const std::uint8_t> bytes, std::uint8_t* buffer, std::size_t capacity,
                    std::size_t* size) noexcept {
  *size = bytes.size();
  if (capacity < bytes.size()) return OSTREL_DAT_SHORT_BUFFER;
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return OSTREL_DAT_OK;
}

}  // namespace ostrel_dat::c_api
