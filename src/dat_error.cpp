// DatError's messages and debug forms, and the I/O error category for the
// failures the reader detects itself (a file that ends before a read is full).
#include "ostrel_dat/dat_error.hpp"

#include <cstdio>
#include <ostream>
#include <utility>

#include "ostrel_dat/hex.hpp"

namespace ostrel_dat {
namespace {

// The category of the errors the library raises itself; io_error_debug tells these apart from
// system codes by comparing categories.
class IoCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "ostrel_dat.io"; }
  std::string message(int value) const override {
    // A value that names no IoErrc falls through to "unknown I/O error".
    switch (static_cast<IoErrc>(value)) {
      case IoErrc::UnexpectedEof:
        return "unexpected end of file";
    }
    return "unknown I/O error";
  }
};

}  // namespace

const std::error_category& io_category() noexcept {
  // One function-local instance; categories compare by address, so every code made here must refer
  // to this object.
  static const IoCategory category;
  return category;
}

std::error_code make_error_code(IoErrc e) noexcept {
  return {static_cast<int>(e), io_category()};
}

std::string io_error_message(std::error_code code) {
  // The text comes from the code's own category, so system codes give the system's message.
  return code.message();
}

std::string io_error_debug(std::error_code code) {
  // A code of this category prints as Kind(UnexpectedEof), or for another value such as 7 as
  // Kind(Other(7)); any other code prints as Os { code: 2, message: "..." } with the quoted
  // message.
  if (code.category() == io_category()) {
    return code == IoErrc::UnexpectedEof ? "Kind(UnexpectedEof)"
                                         : "Kind(Other(" + std::to_string(code.value()) + "))";
  }
  return "Os { code: " + std::to_string(code.value()) +
         ", message: " + debug_quote(code.message()) + " }";
}

std::string debug_quote(std::string_view text) {
  // Wraps the text in double quotes, escaping quotes, backslashes and control characters so the
  // result reads as one quoted token.
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// The names spell the enumerators as written and head every debug_string.
std::string_view to_string(DatErrorKind kind) noexcept {
  switch (kind) {
    case DatErrorKind::Io:
      return "Io";
    case DatErrorKind::BinRead:
      return "BinRead";
    case DatErrorKind::NotFound:
      return "NotFound";
    case DatErrorKind::DuplicateId:
      return "DuplicateId";
    case DatErrorKind::DuplicateNamespacedId:
      return "DuplicateNamespacedId";
    case DatErrorKind::InvalidMagic:
      return "InvalidMagic";
    case DatErrorKind::UnsupportedVersion:
      return "UnsupportedVersion";
    case DatErrorKind::InvalidNamespace:
      return "InvalidNamespace";
    case DatErrorKind::Corruption:
      return "Corruption";
    case DatErrorKind::DecompressionFailed:
      return "DecompressionFailed";
    case DatErrorKind::PathError:
      return "PathError";
    case DatErrorKind::Other:
      return "Other";
  }
  // Reached only for a value outside the enumerators.
  return "Other";
}

// An Io error holds its error_code directly as the variant's first alternative.
DatError::DatError(std::error_code io_error) : payload_(io_error) {}
DatError::DatError(BinReadError bin_read_error) : payload_(std::move(bin_read_error)) {}

// NotFound, DuplicateId and DecompressionFailed share IdPayload, which stores the kind beside the
// id.
DatError DatError::not_found(std::uint32_t file_id) {
  return DatError(IdPayload{DatErrorKind::NotFound, file_id});
}
DatError DatError::duplicate_id(std::uint32_t file_id) {
  return DatError(IdPayload{DatErrorKind::DuplicateId, file_id});
}
DatError DatError::duplicate_namespaced_id(std::string name_space, std::uint32_t file_id) {
  return DatError(NamespacedId{std::move(name_space), file_id});
}
// InvalidMagic, InvalidNamespace, Corruption and Other share TextPayload, told apart by the kind
// stored with the text.
DatError DatError::invalid_magic(std::string text) {
  return DatError(TextPayload{DatErrorKind::InvalidMagic, std::move(text)});
}
DatError DatError::unsupported_version(std::uint32_t version) {
  return DatError(Version{version});
}
DatError DatError::invalid_namespace(std::string text) {
  return DatError(TextPayload{DatErrorKind::InvalidNamespace, std::move(text)});
}
DatError DatError::corruption(std::string text) {
  return DatError(TextPayload{DatErrorKind::Corruption, std::move(text)});
}
DatError DatError::decompression_failed(std::uint32_t file_id) {
  return DatError(IdPayload{DatErrorKind::DecompressionFailed, file_id});
}
DatError DatError::path_error(std::filesystem::path path, std::error_code source) {
  return DatError(Path{std::move(path), source});
}
DatError DatError::other(std::string text) {
  return DatError(TextPayload{DatErrorKind::Other, std::move(text)});
}

DatErrorKind DatError::kind() const noexcept {
  // The indices follow the order of the variant's alternatives; reordering them would change kinds
  // here, and std::get at 2 and 3 would throw if those alternatives moved.
  switch (payload_.index()) {
    case 0:
      return DatErrorKind::Io;
    case 1:
      return DatErrorKind::BinRead;
    case 2:
      return std::get<IdPayload>(payload_).kind;
    case 3:
      return std::get<TextPayload>(payload_).kind;
    case 4:
      return DatErrorKind::DuplicateNamespacedId;
    case 5:
      return DatErrorKind::UnsupportedVersion;
    default:
      return DatErrorKind::PathError;
  }
}

std::error_code DatError::io_error() const noexcept {
  // A PathError carries an error code too; every other kind gives a default code of value 0.
  if (const auto* io = std::get_if<std::error_code>(&payload_)) return *io;
  if (const auto* p = std::get_if<Path>(&payload_)) return p->source;
  return {};
}

const BinReadError* DatError::bin_read_error() const noexcept {
  return std::get_if<BinReadError>(&payload_);
}

std::uint32_t DatError::file_id() const noexcept {
  // Kinds with no id give 0, which is also a valid id, so check kind() first.
  if (const auto* p = std::get_if<IdPayload>(&payload_)) return p->file_id;
  if (const auto* p = std::get_if<NamespacedId>(&payload_)) return p->file_id;
  return 0;
}

std::uint32_t DatError::version() const noexcept {
  const auto* p = std::get_if<Version>(&payload_);
  return p != nullptr ? p->value : 0;
}

std::string_view DatError::text() const noexcept {
  if (const auto* p = std::get_if<TextPayload>(&payload_)) return p->text;
  // For DuplicateNamespacedId the text is the namespace.
  if (const auto* p = std::get_if<NamespacedId>(&payload_)) return p->name_space;
  return {};
}

const std::filesystem::path* DatError::path() const noexcept {
  const auto* p = std::get_if<Path>(&payload_);
  return p != nullptr ? &p->path : nullptr;
}

std::string DatError::message() const {
  switch (kind()) {
    case DatErrorKind::Io:
      return "IO error: " + io_error_message(io_error());
    case DatErrorKind::BinRead:
      // bin_read_error() is non-null here because the BinRead kind comes only from that
      // alternative; path() below holds for PathError the same way.
      return "Binary read error: " + bin_read_error()->message();
    case DatErrorKind::NotFound:
      return "File ID " + hex8(file_id()) + " not found in provider";
    case DatErrorKind::DuplicateId:
      return "Duplicate File ID " + hex8(file_id()) + " detected";
    case DatErrorKind::DuplicateNamespacedId:
      return "Duplicate namespaced file " + std::string(text()) + ":" + hex8(file_id()) +
             " detected";
    case DatErrorKind::InvalidMagic:
      return "Invalid magic for format: " + std::string(text());
    case DatErrorKind::UnsupportedVersion:
      return "Unsupported version: " + std::to_string(version());
    case DatErrorKind::InvalidNamespace:
      return "Invalid namespace: " + std::string(text());
    case DatErrorKind::Corruption:
      return "Corruption detected: " + std::string(text());
    case DatErrorKind::DecompressionFailed:
      return "Failed to recover compressed file " + hex8(file_id());
    case DatErrorKind::PathError:
      return "Failed to open file at " + path()->string() + ": " + io_error_message(io_error());
    case DatErrorKind::Other:
      return "Other error: " + std::string(text());
  }
  return {};
}

std::string DatError::debug_string() const {
  // The kind's name followed by its payload; ids print in decimal, for example NotFound(42), where
  // message() shows hex.
  const std::string name(to_string(kind()));
  switch (kind()) {
    case DatErrorKind::Io:
      return name + "(" + io_error_debug(io_error()) + ")";
    case DatErrorKind::BinRead:
      return name + "(" + bin_read_error()->debug_string() + ")";
    case DatErrorKind::NotFound:
    case DatErrorKind::DuplicateId:
    case DatErrorKind::DecompressionFailed:
      return name + "(" + std::to_string(file_id()) + ")";
    case DatErrorKind::UnsupportedVersion:
      return name + "(" + std::to_string(version()) + ")";
    case DatErrorKind::DuplicateNamespacedId:
      return name + " { namespace: " + debug_quote(text()) +
             ", file_id: " + std::to_string(file_id()) + " }";
    case DatErrorKind::PathError:
      return name + " { path: " + debug_quote(path()->string()) +
             ", source: " + io_error_debug(io_error()) + " }";
    case DatErrorKind::InvalidMagic:
    case DatErrorKind::InvalidNamespace:
    case DatErrorKind::Corruption:
    case DatErrorKind::Other:
      return name + "(" + debug_quote(text()) + ")";
  }
  return name;
}

std::ostream& operator<<(std::ostream& os, const DatError& error) {
  // Streaming shows message(), not debug_string().
  return os << error.message();
}

}  // namespace ostrel_dat
