// The record reader's error: a read past the end of the data, a failed
// assertion about the data, or an I/O failure of the underlying source,
// together with the context texts of the records that were being read.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ostrel_dat {

enum class BinReadErrorKind : std::uint8_t { EndOfData, Assertion, Io };

class BinReadError {
 public:
  // A read at `position` needed `needed` bytes but only `available` remained.
  static BinReadError end_of_data(std::uint64_t position, std::uint64_t needed,
                                  std::uint64_t available);
  static BinReadError assertion(std::uint64_t position, std::string message);
  static BinReadError io(std::error_code code);

  BinReadErrorKind kind() const noexcept { return kind_; }
  // Where the failing read started (EndOfData, Assertion); 0 for Io.
  std::uint64_t position() const noexcept { return position_; }
  std::uint64_t needed() const noexcept { return needed_; }
  std::uint64_t available() const noexcept { return available_; }
  // The assertion's message; empty for the other kinds.
  const std::string& assertion_message() const noexcept { return text_; }
  std::error_code io_error() const noexcept { return io_; }
  // Context texts, innermost (the field) first, e.g.
  // "While parsing field 'magic' in DatHeader".
  const std::vector<std::string>& contexts() const noexcept { return contexts_; }

  BinReadError& add_context(std::string context) &;
  BinReadError&& add_context(std::string context) &&;
  // Moves the reported position by `base`, for errors raised by a cursor over a
  // buffer that starts at `base` in a larger source (the archive file).
  BinReadError& offset_position(std::uint64_t base) & noexcept;

  // The contexts, outermost first, then the cause:
  // "While parsing field 'magic' in DatHeader: unexpected end of data at
  // position 320 (needed 4 bytes, 0 left)".
  std::string message() const;
  std::string debug_string() const;

  friend bool operator==(const BinReadError&, const BinReadError&) = default;

 private:
  BinReadError() = default;

  BinReadErrorKind kind_ = BinReadErrorKind::EndOfData;
  std::uint64_t position_ = 0;
  std::uint64_t needed_ = 0;
  std::uint64_t available_ = 0;
  std::string text_;
  std::error_code io_;
  std::vector<std::string> contexts_;
};

std::ostream& operator<<(std::ostream& os, const BinReadError& error);

// Context text naming a field of a record, as attached by the record readers.
std::string field_context(std::string_view field, std::string_view record);

}  // namespace ostrel_dat
