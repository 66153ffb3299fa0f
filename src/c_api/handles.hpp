// The C API's handles and the plumbing every entry point shares: errors made
// from the library's errors, and the guard that keeps exceptions inside.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/ostrel_dat.h"

struct ostrel_dat_error {
  std::uint32_t kind = 0;
  std::uint64_t position = std::numeric_limits<std::uint64_t>::max();
  std::string message;
};

struct ostrel_dat_archive {
  ostrel_dat::DatDatabase db;
  // The directory in ascending id order, for ostrel_dat_file_at.
  std::vector<ostrel_dat::DatFileEntry> by_id;
  // Unique among all archives this process opens, never reused: what each
  // thread's last fetch is keyed by, so that a new archive at a freed
  // address never finds an old archive's bytes.
  std::uint64_t serial = 0;
};

namespace ostrel_dat::c_api {

// The C form of a library error: its kind, its position when it is a
// BinRead error, and its message.
ostrel_dat_error error_from(const DatError& error);
// A BinRead error at `position` with a message of our own.
ostrel_dat_error bin_read_error(std::uint64_t position, std::string message);

// Hands `e` to the caller through `out` (when not null) and returns
// OSTREL_DAT_FAILED. Should memory run out, the caller gets a shared
// out-of-memory error instead, which ostrel_dat_error_free knows.
int fail(ostrel_dat_error** out, ostrel_dat_error&& e) noexcept;
int fail(ostrel_dat_error** out, const DatError& e) noexcept;
// An Other error for a bad argument of `function`, e.g. "ostrel_dat_open:
// path is NULL".
int fail_argument(ostrel_dat_error** out, const char* function, const char* what) noexcept;

// Runs `body`, which returns a status; an exception becomes an Other error
// (out of memory for std::bad_alloc) and OSTREL_DAT_FAILED.
int fail_exception(ostrel_dat_error** out) noexcept;
template <class Body>
int guarded(ostrel_dat_error** error, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fail_exception(error);
  }
}

}  // namespace ostrel_dat::c_api
