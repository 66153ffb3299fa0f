// String tables written from their owned form, and stored tables rewritten
// with some texts replaced: what the reader reads back, and the stored bytes
// that a rewrite must keep.
#include "ostrel_dat/string_table_write.hpp"

#include <catch2/catch.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table_view.hpp"
#include "support/fixture.hpp"
#include "support/sample_archive.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes from_hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == ' ') continue;
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    ++i;
  }
  return out;
}

StringTable read_table(const Bytes& payload) {
  ByteCursor cursor(payload);
  auto table = StringTable::read(cursor);
  REQUIRE(table);
  CHECK(cursor.position() == payload.size());
  return std::move(*table);
}

// A stored table with everything a writer from the owned form would not
// reproduce, one named piece per field, so that an expected rewrite is the
// same pieces with some swapped.
using Pieces = std::map<std::string, std::string>;
const std::vector<std::string> kOddOrder = {"header",  "count",  "a.head",  "a.text0", "a.text1",
                                            "a.tail",  "b.head", "b.text0", "b.tail",  "c.head",
                                            "c.text0", "c.tail", "d",       "trailing"};
const Pieces kOdd = {
    {"header", "01 00 00 23  01 00 00 00  07"},  // id, language, bucket byte 7
    {"count", "80 04"},                          // 4 entries, in the 2-byte form
    // Key 0x10, data_id 1, two texts.
    {"a.head", "10 00 00 00  01 00 00 00  02 00 00 00"},
    {"a.text0", "C0 00 02 00  48 00 69 00"},     // "Hi", its length in the 4-byte form
    {"a.text1", "01  00 D8"},                    // a lone high surrogate
    {"a.tail", "01 00 00 00  07 00 00 00  02"},  // one variable; flag byte 2
    // Key 0x20, one text.
    {"b.head", "20 00 00 00  02 00 00 00  01 00 00 00"},
    {"b.text0", "80 01  00 DC"},    // a lone low surrogate, length in 2 bytes
    {"b.tail", "00 00 00 00  FF"},  // no variables; flag byte FF
    // Key 0x10 again: the entry readers keep.
    {"c.head", "10 00 00 00  03 00 00 00  01 00 00 00"},
    {"c.text0", "02  4F 00 4B 00"},  // "OK"
    {"c.tail", "00 00 00 00  00"},
    {"d", "05 00 00 00  04 00 00 00  00 00 00 00  00 00 00 00  01"},  // key 5, no texts
    {"trailing", "DE AD"},
};

Bytes assemble(const Pieces& pieces) {
  Bytes out;
  for (const std::string& name : kOddOrder) {
    const Bytes piece = from_hex(pieces.at(name));
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

Pieces with(Pieces pieces, const std::map<std::string, std::string>& swaps) {
  for (const auto& [name, hex] : swaps)
    pieces.at(name) = hex;
  return pieces;
}

}  // namespace

TEST_CASE("a written table is the documented bytes and reads back equal", "[string_table_write]") {
  StringTable small{.id = 0x23000001, .language = 1, .strings = {}};
  small.strings.insert_or_assign(0x10, {.data_id = 0x10,
                                        .strings = {"Hi"},
                                        .variables = {7},
                                        .is_var_name_table_worth_packing = true});
  const auto payload = write_string_table(small);
  REQUIRE(payload);
  CHECK(*payload == from_hex("01 00 00 23 01 00 00 00 00 01"
                             "10 00 00 00 10 00 00 00 01 00 00 00 02 48 00 69 00"
                             "01 00 00 00 07 00 00 00 01"));

  // Keys given out of order; texts empty, with U+0000, beyond the BMP and
  // long enough for a 2-byte length; 200 entries for a 2-byte count.
  StringTable varied{.id = 0x23000042, .language = 3, .strings = {}};
  for (std::uint32_t k = 200; k > 0; --k)
    varied.strings.insert_or_assign(k * 0x01000193U,
                                    {.data_id = k, .strings = {"t"}, .variables = {}});
  varied.strings.insert_or_assign(
      7,
      {.data_id = 1,
       .strings = {"", std::string("a\0b", 3), "Gr\u00FC\u00DFe \U0001F600", std::string(300, 'x')},
       .variables = {1, 0xFFFFFFFF}});
  varied.strings.insert_or_assign(8, {.data_id = 2, .strings = {}, .variables = {}});
  const auto bytes = write_string_table(varied, 0x0B);
  REQUIRE(bytes);
  CHECK(read_table(*bytes) == varied);
  CHECK((*bytes)[8] == 0x0B);
  const auto view = StringTableView::parse(*bytes);
  REQUIRE(view);
  CHECK(std::ranges::is_sorted(view->entries(), {}, &StringTableEntryView::key));
}

TEST_CASE("a written table has the fixture writer's bytes for the same entries",
          "[string_table_write]") {
  // The fixture writes what it is given; given entries by key with shortest
  // lengths and flags 0 or 1, both must agree byte for byte.
  StringTableSpec spec{.id = 0x23000007, .language = 1, .bucket_size_index = 0, .entries = {}};
  StringTable table{.id = spec.id, .language = spec.language, .strings = {}};
  for (std::uint32_t k = 0; k < 150; ++k) {
    const std::string text = "text " + std::to_string(k) + (k % 3 == 0 ? " \xE6\x97\xA5" : "");
    spec.entries.push_back({.key = k * 3,
                            .data_id = k,
                            .strings = {utf16_from_utf8(text)},
                            .variables = {k},
                            .flag = static_cast<std::uint8_t>(k % 2)});
    table.strings.insert_or_assign(k * 3, {.data_id = k,
                                           .strings = {text},
                                           .variables = {k},
                                           .is_var_name_table_worth_packing = k % 2 == 1});
  }
  const auto payload = write_string_table(table);
  REQUIRE(payload);
  CHECK(*payload == encode_string_table(spec));
}

TEST_CASE("a text that is not UTF-8 is refused with its key and variant", "[string_table_write]") {
  StringTable table{.id = 1, .language = 1, .strings = {}};
  table.strings.insert_or_assign(0x10, {.data_id = 1, .strings = {"fine"}, .variables = {}});
  table.strings.insert_or_assign(
      0x2A, {.data_id = 2, .strings = {"fine", "ab\xC0\xAF"}, .variables = {}});
  const auto payload = write_string_table(table);
  REQUIRE_FALSE(payload);
  CHECK(payload.error().kind() == DatErrorKind::Other);
  CHECK(payload.error().text() ==
        "string table key 0x0000002A, variant 1: not well-formed UTF-8 at byte 2");
}

TEST_CASE("a rewrite without replacements keeps every stored byte", "[string_table_write]") {
  const Bytes odd = assemble(kOdd);
  const auto same = rewrite_string_table(odd, {});
  REQUIRE(same);
  CHECK(*same == odd);

  // The tables of a whole archive, compressed or not.
  const SampleArchive sample = make_sample_archive(1);
  auto db = DatDatabase::open_memory(std::span<const std::uint8_t>(sample.archive.bytes));
  REQUIRE(db);
  std::size_t tables = 0;
  for (const auto& [id, entry] : db->files()) {
    if (from_id_in_dat(id, db->dat_kind()) != DatFileType::StringTable) continue;
    const auto payload = db->get_file(id);
    REQUIRE(payload);
    const auto rewritten = rewrite_string_table(*payload, {});
    REQUIRE(rewritten);
    if (*rewritten != *payload) FAIL("table " << id << " changed");
    ++tables;
  }
  CHECK(tables == sample.figures.string_tables);
}

TEST_CASE("a rewrite replaces exactly the named texts and their lengths", "[string_table_write]") {
  const Bytes odd = assemble(kOdd);
  struct Case {
    std::string name;
    std::vector<StringReplacement> replacements;
    std::map<std::string, std::string> swaps;
  };
  const auto c = GENERATE(values<Case>({
      // Key 0x10 is the later entry (c); the earlier one keeps its texts.
      {"kept entry of a repeated key", {{0x10, 0, "Yes"}}, {{"c.text0", "03 59 00 65 00 73 00"}}},
      {"a lone surrogate replaced, shortest length",
       {{0x20, 0, "\xF0\x9F\x98\x80"}},
       {{"b.text0", "02 3D D8 00 DE"}}},
      {"an empty text", {{0x20, 0, ""}}, {{"b.text0", "00"}}},
      {"a text of 128 units takes a 2-byte length",
       {{0x20, 0, std::string(128, 'z')}},
       {{"b.text0", "80 80" +
                        [] {
                          std::string units;
                          for (int i = 0; i < 128; ++i)
                            units += " 7A 00";
                          return units;
                        }()}}},
      {"two entries, given in any order",
       {{0x20, 0, "B"}, {0x10, 0, "C"}},
       {{"b.text0", "01 42 00"}, {"c.text0", "01 43 00"}}},
  }));
  CAPTURE(c.name);
  const auto rewritten = rewrite_string_table(odd, c.replacements);
  REQUIRE(rewritten);
  CHECK(*rewritten == assemble(with(kOdd, c.swaps)));
}

TEST_CASE("a rewrite names the key and variant it cannot replace", "[string_table_write]") {
  const Bytes odd = assemble(kOdd);
  const auto [replacements, message] = GENERATE(table<std::vector<StringReplacement>, std::string>({
      {{{0x99, 0, "x"}}, "string table has no key 0x00000099"},
      // The kept entry of key 0x10 has one text, though the earlier had two.
      {{{0x10, 1, "x"}}, "string table key 0x00000010, variant 1: the entry has 1 variant"},
      {{{0x05, 0, "x"}}, "string table key 0x00000005, variant 0: the entry has 0 variants"},
      {{{0x20, 0, "x"}, {0x20, 0, "y"}}, "string table key 0x00000020, variant 0: replaced twice"},
      {{{0x20, 0, "\xFF"}},
       "string table key 0x00000020, variant 0: not well-formed UTF-8 at byte 0"},
  }));
  CAPTURE(message);
  const auto rewritten = rewrite_string_table(odd, replacements);
  REQUIRE_FALSE(rewritten);
  CHECK(rewritten.error().kind() == DatErrorKind::Other);
  CHECK(rewritten.error().text() == message);
}

TEST_CASE("a rewrite of bytes that are no table fails with the parser's error",
          "[string_table_write]") {
  const Bytes odd = assemble(kOdd);
  const Bytes cut(odd.begin(), odd.begin() + 30);
  const auto rewritten = rewrite_string_table(cut, {});
  REQUIRE_FALSE(rewritten);
  REQUIRE(rewritten.error().kind() == DatErrorKind::BinRead);
  CHECK(rewritten.error().bin_read_error()->kind() == BinReadErrorKind::EndOfData);
}
