// DatError: the one error type of the archive reader. Twelve kinds, each with
// a fixed display message; Io and BinRead wrap the errors of the lower layers
// unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <system_error>
#include <variant>

#include "ostrel_dat/bin_read_error.hpp"

namespace ostrel_dat {

enum class DatErrorKind : std::uint8_t {
  Io,
  BinRead,
  NotFound,
  DuplicateId,
  DuplicateNamespacedId,
  InvalidMagic,
  UnsupportedVersion,
  InvalidNamespace,
  Corruption,
  DecompressionFailed,
  PathError,
  Other,
};

std::string_view to_string(DatErrorKind kind) noexcept;

class DatError {
 public:
  // Conversions from the lower layers' errors: Io and BinRead.
  DatError(std::error_code io_error);     // NOLINT(google-explicit-constructor)
  DatError(BinReadError bin_read_error);  // NOLINT(google-explicit-constructor)

  static DatError not_found(std::uint32_t file_id);
  static DatError duplicate_id(std::uint32_t file_id);
  static DatError duplicate_namespaced_id(std::string name_space, std::uint32_t file_id);
  static DatError invalid_magic(std::string text);
  static DatError unsupported_version(std::uint32_t version);
  static DatError invalid_namespace(std::string text);
  static DatError corruption(std::string text);
  static DatError decompression_failed(std::uint32_t file_id);
  static DatError path_error(std::filesystem::path path, std::error_code source);
  static DatError other(std::string text);

  DatErrorKind kind() const noexcept;

  // Payload accessors; each is meaningful only for the kinds named.
  std::error_code io_error() const noexcept;            // Io, PathError (source)
  const BinReadError* bin_read_error() const noexcept;  // BinRead, else nullptr
  std::uint32_t file_id() const noexcept;               // NotFound, DuplicateId,
                                                        // DuplicateNamespacedId,
                                                        // DecompressionFailed
  std::uint32_t version() const noexcept;               // UnsupportedVersion
  std::string_view text() const noexcept;               // the text kinds; namespace
  const std::filesystem::path* path() const noexcept;   // PathError, else nullptr

  // Display form, e.g. "File ID 2300000A not found in provider".
  std::string message() const;
  // Kind name and payload, e.g. "NotFound(587202570)".
  std::string debug_string() const;

 private:
  struct IdPayload {
    DatErrorKind kind;
    std::uint32_t file_id;
  };
  struct TextPayload {
    DatErrorKind kind;
    std::string text;
  };
  struct NamespacedId {
    std::string name_space;
    std::uint32_t file_id;
  };
  struct Version {
    std::uint32_t value;
  };
  struct Path {
    std::filesystem::path path;
    std::error_code source;
  };
  using Payload = std::variant<std::error_code, BinReadError, IdPayload, TextPayload, NamespacedId,
                               Version, Path>;

  explicit DatError(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

std::ostream& operator<<(std::ostream& os, const DatError& error);

// I/O errors of our own making, in the category "ostrel_dat.io".
enum class IoErrc { UnexpectedEof = 1 };
const std::error_category& io_category() noexcept;
std::error_code make_error_code(IoErrc e) noexcept;

// Text and debug forms of an I/O error, as DatError shows them.
std::string io_error_message(std::error_code code);
std::string io_error_debug(std::error_code code);
// A text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quote(std::string_view text);

}  // namespace ostrel_dat

template <>
struct std::is_error_code_enum<ostrel_dat::IoErrc> : std::true_type {};
