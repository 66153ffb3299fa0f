// Construction and text forms of the record reader's error.
#include "ostrel_dat/bin_read_error.hpp"

#include <ostream>
#include <utility>

#include "ostrel_dat/dat_error.hpp"

namespace ostrel_dat {

// Each factory sets the kind and only the fields that kind reports. The rest keep their defaults.
BinReadError BinReadError::end_of_data(std::uint64_t position, std::uint64_t needed,
                                       std::uint64_t available) {
  BinReadError e;
  e.kind_ = BinReadErrorKind::EndOfData;
  e.position_ = position;
  e.needed_ = needed;
  e.available_ = available;
  return e;
}

BinReadError BinReadError::assertion(std::uint64_t position, std::string message) {
  BinReadError e;
  e.kind_ = BinReadErrorKind::Assertion;
  e.position_ = position;
  e.text_ = std::move(message);
  return e;
}

// I/O errors carry a code but no position.
BinReadError BinReadError::io(std::error_code code) {
  BinReadError e;
  e.kind_ = BinReadErrorKind::Io;
  e.io_ = code;
  return e;
}

// Contexts are appended as the error travels outward, so the innermost comes first. The rvalue
// overload lets a returned temporary be extended and moved on.
BinReadError& BinReadError::add_context(std::string context) & {
  contexts_.push_back(std::move(context));
  return *this;
}

BinReadError&& BinReadError::add_context(std::string context) && {
  contexts_.push_back(std::move(context));
  return std::move(*this);
}

BinReadError& BinReadError::offset_position(std::uint64_t base) & noexcept {
  // Turns a position relative to a record into one relative to its enclosing data. For example, 12
  // within a record at base 100 becomes 112. I/O errors have no position and stay unchanged.
  if (kind_ != BinReadErrorKind::Io) position_ += base;
  return *this;
}

std::string BinReadError::message() const {
  std::string out;
  // Contexts are walked in reverse so the outermost leads. For example, contexts "field a" then
  // "record B" give "record B: field a: unexpected end of data at position 7 (needed 4 bytes, 2
  // left)".
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  switch (kind_) {
    case BinReadErrorKind::EndOfData:
      out += "unexpected end of data at position " + std::to_string(position_) + " (needed " +
             std::to_string(needed_) + " bytes, " + std::to_string(available_) + " left)";
      break;
    case BinReadErrorKind::Assertion:
      out += "assertion failed at position " + std::to_string(position_) + ": " + text_;
      break;
    case BinReadErrorKind::Io:
      out += "I/O error: " + io_error_message(io_);
      break;
  }
  return out;
}

std::string BinReadError::debug_string() const {
  std::string out;
  // Each case leaves its braces open. Contexts, in the order they were added, and the closing " }"
  // are appended below.
  switch (kind_) {
    case BinReadErrorKind::EndOfData:
      out = "EndOfData { position: " + std::to_string(position_) +
            ", needed: " + std::to_string(needed_) + ", available: " + std::to_string(available_);
      break;
    case BinReadErrorKind::Assertion:
      out = "AssertFail { position: " + std::to_string(position_) +
            ", message: " + debug_quote(text_);
      break;
    case BinReadErrorKind::Io:
      out = "Io { error: " + io_error_debug(io_);
      break;
  }
  if (!contexts_.empty()) {
    out += ", context: [";
    for (std::size_t i = 0; i < contexts_.size(); ++i) {
      if (i != 0) out += ", ";
      out += debug_quote(contexts_[i]);
    }
    out += "]";
  }
  return out + " }";
}

std::ostream& operator<<(std::ostream& os, const BinReadError& error) {
  return os << error.message();
}

std::string field_context(std::string_view field, std::string_view record) {
  // For example, field "id" and record "Header" give "While parsing field 'id' in Header".
  std::string out = "While parsing field '";
  out += field;
  out += "' in ";
  out += record;
  return out;
}

}  // namespace ostrel_dat
