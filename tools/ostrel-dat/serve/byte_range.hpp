// The Range header of a request for a file's bytes, read in one place: every
// range the server sends lies inside the content, so no copy ever starts or
// ends outside the buffer it reads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace ostrel_dat::cli {

// Bytes [first, first + length) of a body of known size.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The whole body: no Range header, or a unit other than bytes, which HTTP
// says to ignore.
struct WholeBody {
  friend bool operator==(const WholeBody&, const WholeBody&) = default;
};

// A Range the server refuses with 416, and why.
struct RangeRefused {
  std::string_view reason;
  friend bool operator==(const RangeRefused&, const RangeRefused&) = default;
};

using RangeAnswer = std::variant<WholeBody, ByteRange, RangeRefused>;

// Reads `header` (the Range header's value, empty when absent) against a
// body of `size` bytes. A range's end past the body is cut to the body's
// last byte and a suffix longer than the body takes all of it; a range that
// starts at or past the end, an inverted one, a malformed one and more than
// one range in a request are refused. One range per request keeps every
// answer a plain slice of the body, which is all the page asks for.
RangeAnswer read_range(std::string_view header, std::uint64_t size);

// The same for every Range header of a request: none is the whole body, and
// more than one is refused, since which one counted would be a guess.
RangeAnswer read_range(std::span<const std::string> headers, std::uint64_t size);

}  // namespace ostrel_dat::cli
