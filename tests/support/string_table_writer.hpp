// Writes string table payloads, for tests, the sample archive, benchmarks and
// fuzz seeds. The output is exactly what StringTable::read accepts: the
// header, the packed entry count, then the entries in the order given
// (repeated keys are written as given, so duplicates can be built).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_dat::fixture {

struct StringTableEntrySpec {
  std::uint32_t key = 0;
  std::uint32_t data_id = 0;
  std::vector<std::u16string> strings;  // code units as written; may hold lone surrogates
  std::vector<std::uint32_t> variables;
  std::uint8_t flag = 0;  // written as is; readers treat any non-zero byte as true
};

struct StringTableSpec {
  std::uint32_t id = 0;
  std::uint32_t language = 1;
  std::uint8_t bucket_size_index = 0;
  std::vector<StringTableEntrySpec> entries;
};

// The payload bytes of `spec`. Counts and lengths are the sizes of the
// vectors; the entry count and the string lengths use the shortest packed
// form.
std::vector<std::uint8_t> encode_string_table(const StringTableSpec& spec);

// Appends `value` as a packed integer in its shortest form (1, 2 or 4 bytes),
// as the library's append_compressed_u32 does, except that a value above
// 0x3FFFFFFF, which the library refuses, has its top two bits dropped.
void append_packed_u32(std::vector<std::uint8_t>& out, std::uint32_t value);

// UTF-16 code units of UTF-8 text, so fixtures can be written as literals.
// Ill-formed UTF-8 becomes U+FFFD, one per offending byte.
std::u16string utf16_from_utf8(std::string_view text);

}  // namespace ostrel_dat::fixture
