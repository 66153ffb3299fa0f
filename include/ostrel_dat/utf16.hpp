// UTF-16 text as stored in payloads (little-endian code units, no byte-order
// mark, no terminator) turned into UTF-8, and UTF-8 turned back into it.
//
// Every function decodes bytes.size() / 2 code units (a trailing odd byte is
// ignored) and never fails: a surrogate pair becomes one character, and every
// unpaired surrogate becomes one U+FFFD. A code unit of 0 is an ordinary
// character. On x86-64 the work is done sixteen or thirty-two code units at a
// time with SSE4.1 or AVX2 when the processor has them (chosen once, at the
// first call); elsewhere one unit at a time. Every path gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_dat {

// The text as a new string, allocated once at its exact length.
std::string utf8_from_utf16le(std::span<const std::uint8_t> bytes);

// Replaces the contents of `out` with the text, reusing its capacity: a caller
// that decodes many texts into one buffer allocates only when a text is longer
// than any before it. The capacity may grow to three bytes per code unit.
void utf8_from_utf16le(std::span<const std::uint8_t> bytes, std::string& out);

// Length in bytes of the UTF-8 form.
std::size_t utf8_length_of_utf16le(std::span<const std::uint8_t> bytes) noexcept;

// Where UTF-8 text is not well-formed: the offset of the first byte of the
// first offending sequence.
struct Utf8Error {
  std::size_t offset = 0;
  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// Appends the UTF-16 code units of well-formed UTF-8 `text` to `out`, two
// little-endian bytes each (a character above U+FFFF as a surrogate pair),
// and returns how many code units it appended. U+0000 is an ordinary
// character. Text that is not well-formed UTF-8 (a stray continuation byte, a
// sequence cut short, an overlong form, an encoded surrogate, a value above
// U+10FFFF) is refused, never replaced: Utf8Error, and `out` is left as it
// was. Decoding the appended bytes with utf8_from_utf16le gives `text` back.
[[nodiscard]] std::expected<std::size_t, Utf8Error> append_utf16le_from_utf8(
    std::string_view text, std::vector<std::uint8_t>& out);

namespace detail {

// The implementations, for tests and benchmarks that compare them.
enum class Utf16Path : std::uint8_t { Scalar, Sse41, Avx2 };

// Whether this build and processor can run `path`; Scalar always can.
bool utf16_path_available(Utf16Path path) noexcept;
// The path the public functions use.
Utf16Path utf16_path_in_use() noexcept;

// As the public functions, on the given path, which must be available.
std::string utf8_from_utf16le(std::span<const std::uint8_t> bytes, Utf16Path path);
void utf8_from_utf16le(std::span<const std::uint8_t> bytes, std::string& out, Utf16Path path);
std::size_t utf8_length_of_utf16le(std::span<const std::uint8_t> bytes, Utf16Path path) noexcept;

}  // namespace detail
}  // namespace ostrel_dat
