// Errors of the C API: made from the library's DatError, handed to the caller
// as owned objects, with one shared object for running out of memory.
#include <new>
#include <stdexcept>

#include "c_api/handles.hpp"

namespace ostrel_dat::c_api {
namespace {

// Given when not even an error can be allocated; never freed.
ostrel_dat_error out_of_memory_error{static_cast<std::uint32_t>(DatErrorKind::Other),
                                     std::numeric_limits<std::uint64_t>::max(),
                                     "Other error: out of memory"};

}  // namespace

ostrel_dat_error error_from(const DatError& error) {
  ostrel_dat_error out;
  out.kind = static_cast<std::uint32_t>(error.kind());
  if (const BinReadError* bin_read = error.bin_read_error()) out.position = bin_read->position();
  out.message = error.message();
  return out;
}

ostrel_dat_error bin_read_error(std::uint64_t position, std::string message) {
  return {static_cast<std::uint32_t>(DatErrorKind::BinRead), position, std::move(message)};
}

int fail(ostrel_dat_error** out, ostrel_dat_error&& e) noexcept {
  if (out != nullptr) {
    try {
      *out = new ostrel_dat_error(std::move(e));
    } catch (...) {
      *out = &out_of_memory_error;
    }
  }
  return OSTREL_DAT_FAILED;
}

int fail(ostrel_dat_error** out, const DatError& e) noexcept {
  if (out == nullptr) return OSTREL_DAT_FAILED;
  try {
    return fail(out, error_from(e));
  } catch (...) {
    *out = &out_of_memory_error;
    return OSTREL_DAT_FAILED;
  }
}

int fail_argument(ostrel_dat_error** out, const char* function, const char* what) noexcept {
  if (out == nullptr) return OSTREL_DAT_FAILED;
  try {
    return fail(out, DatError::other(std::string(function) + ": " + what));
  } catch (...) {
    *out = &out_of_memory_error;
    return OSTREL_DAT_FAILED;
  }
}

int fail_exception(ostrel_dat_error** out) noexcept {
  if (out == nullptr) return OSTREL_DAT_FAILED;
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      return fail(out, DatError::other(e.what()));
    } catch (...) {
      return fail(out, DatError::other("unexpected exception"));
    }
  } catch (...) {
    // Out of memory, or making the error ran out of it.
    *out = &out_of_memory_error;
    return OSTREL_DAT_FAILED;
  }
}

}  // namespace ostrel_dat::c_api

using ostrel_dat::c_api::out_of_memory_error;

extern "C" {

uint32_t ostrel_dat_error_kind(const ostrel_dat_error* e) {
  return e != nullptr ? e->kind : static_cast<std::uint32_t>(ostrel_dat::DatErrorKind::Other);
}

const char* ostrel_dat_error_message(const ostrel_dat_error* e) {
  return e != nullptr ? e->message.c_str() : "";
}

uint64_t ostrel_dat_error_position(const ostrel_dat_error* e) {
  return e != nullptr ? e->position : std::numeric_limits<std::uint64_t>::max();
}

void ostrel_dat_error_free(ostrel_dat_error* e) {
  if (e != &out_of_memory_error) delete e;
}

}  // extern "C"
