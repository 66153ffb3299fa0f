// String tables written: a table from its owned form, or a stored table with
// some of its texts replaced and every other byte kept. Both give payloads
// that StringTable::read reads back (see string_table.hpp for the layout).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/string_table.hpp"

namespace ostrel_dat {

// The payload of `table`: its id and language, `bucket_size_index` (a byte
// readers skip), the entry count, then every entry by ascending key. Texts go
// from UTF-8 to UTF-16; counts and lengths take their shortest packed form; a
// true flag is the byte 1, a false one 0. Reading the payload back gives a
// table equal to `table`.
//
// Errors (Other, naming the key, the variant and the offset): a text that is
// not well-formed UTF-8, and a count or text length beyond what its field can
// hold (more than 0x3FFFFFFF entries or code units).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> write_string_table(
    const StringTable& table, std::uint8_t bucket_size_index = 0);

// One text to put in place of a stored one: variant `variant` (from 0, in
// stored order) of the entry under `key`, as UTF-8.
struct StringReplacement {
  std::uint32_t key = 0;
  std::uint32_t variant = 0;
  std::string text;
};

// The stored table `payload` with the texts named by `replacements` replaced,
// and every other byte as stored: the header and its bucket byte, the count,
// the order of the entries, every entry of a key stored twice, every text not
// replaced with its length prefix (a non-shortest one, lone surrogates), the
// variables, the flag bytes, and any bytes after the table. A replaced text
// gets the shortest packed length. With no replacement the result is
// `payload` byte for byte. Texts that are not replaced are never decoded.
//
// A key stored more than once is the entry readers keep, the last one, so a
// replacement applies to that one only; the earlier ones stay as stored.
//
// Errors: BinRead when `payload` is not a string table (the parser's error);
// Other when a replacement names a key the table does not hold, a variant its
// entry does not have, the same text as another replacement, or a text that
// is not well-formed UTF-8 or too long for its length field. The message
// names the key and the variant.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, DatError> rewrite_string_table(
    std::span<const std::uint8_t> payload, std::span<const StringReplacement> replacements);

}  // namespace ostrel_dat
