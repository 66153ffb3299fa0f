/*
 * Tests for reading string tables: StringTable::read on hand-built bytes and on payloads from the
 * fixture writer encode_string_table, the length-prefixed UTF-16 string reader, the
 * StringTableEntries map, and copies of entries taken from a table. Many cases cover failure.
 * Truncated or oversized input must give an end-of-data error, with the cursor back where reading
 * began. Allocation counting bounds how much memory a read requests. One case compares the reader
 * with the fixture's plain reader over every prefix and many one-byte changes of two tables.
 */
#include "ostrel_dat/string_table.hpp"

#include <catch2/catch.hpp>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel_dat/byte_cursor.hpp"
#include "support/allocation_count.hpp"
#include "support/plain_string_table.hpp"
#include "support/string_table_writer.hpp"

using ostrel_dat::BinReadErrorKind;
using ostrel_dat::ByteCursor;
using ostrel_dat::StringTable;
using ostrel_dat::StringTableString;
using ostrel_dat::fixture::utf16_from_utf8;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Takes the first vector by value so the result can be built in place and returned, leaving the
// caller's bytes unchanged.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ten bytes of table header followed by one entry, matching the ten-byte empty table below except
// for its last byte.
const Bytes kOneEntryHeader = {0x01, 0x00, 0x00, 0x23, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
// Key 0x10, data_id 0x10, one string "Hi", one variable 7; the flag byte is
// appended by the tests.
const Bytes kEntryWithoutFlag = {0x10, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01,
                                 0x00, 0x00, 0x00, 0x02, 0x48, 0x00, 0x69, 0x00, 0x01,
                                 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};

// Two entries with every field in use, one of them with two strings.
ostrel_dat::fixture::StringTableSpec small_table() {
  // Entry 1 has flag 1 and two texts, one of them non-ASCII; entry 2 has flag 0 and two variables.
  // Later tests expect exactly these values after reading.
  return {
      .id = 0x23000005,
      .language = 1,
      .bucket_size_index = 3,
      .entries = {
          {.key = 1, .data_id = 0x0100, .strings = {u"ab", u"\u00e9"}, .variables = {9}, .flag = 1},
          {.key = 2, .data_id = 0x0200, .strings = {u"x"}, .variables = {4, 5}, .flag = 0},
      }};
}

}  // namespace

// The ten-byte header alone is a complete table, so the cursor stops exactly at its end.
TEST_CASE("a table without entries takes ten bytes", "[string_table]") {
  const Bytes payload = {0x01, 0x00, 0x00, 0x23, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  ByteCursor cursor(payload);
  const auto table = StringTable::read(cursor);
  REQUIRE(table.has_value());
  CHECK(table->id == 0x23000001);
  CHECK(table->language == 1);
  CHECK(table->strings.empty());
  CHECK(cursor.position() == 10);
}

// Each row appends a different flag byte to the same entry, so only the flag value varies between
// runs.
TEST_CASE("an entry's flag byte is true for any non-zero value", "[string_table]") {
  const auto [flag, expected] = GENERATE(table<std::uint8_t, bool>({
      {0x01, true},
      {0x02, true},
      {0xFF, true},
      {0x00, false},
  }));
  const Bytes payload = concat(concat(kOneEntryHeader, kEntryWithoutFlag), {flag});
  ByteCursor cursor(payload);
  const auto table = StringTable::read(cursor);
  REQUIRE(table.has_value());
  // 10 header bytes + 25 entry bytes + 1 flag byte = 36, the whole payload.
  CHECK(cursor.position() == 36);
  REQUIRE(table->strings.size() == 1);
  // The entry is found by its key 0x10, and its text arrives converted from UTF-16 to UTF-8.
  const StringTableString& entry = table->strings.at(0x10);
  CHECK(entry.data_id == 0x10);
  CHECK(entry.strings == std::vector<std::string>{"Hi"});
  CHECK(entry.variables == std::vector<std::uint32_t>{7});
  CHECK(entry.is_var_name_table_worth_packing == expected);
}

TEST_CASE("a written table reads back entry for entry", "[string_table]") {
  // Long strings take two- and four-byte packed lengths; the text mixes
  // ASCII, accented letters, a surrogate pair and an unpaired surrogate.
  const std::u16string long_text(200, u'z');
  // 0x4000 code units is the long case that the comment above says needs a four-byte packed
  // length.
  const std::u16string huge_text(0x4000, u'y');
  std::u16string broken = u"a";
  broken.push_back(static_cast<char16_t>(0xD800));
  broken += u"b";
  ostrel_dat::fixture::StringTableSpec spec{.id = 0x2300000A, .language = 1, .entries = {}};
  spec.entries.push_back({.key = 0x0C0F7A1E,
                          .data_id = 0x0C0F7A1E,
                          .strings = {utf16_from_utf8("Caf\u00e9 \U0001F600"), long_text},
                          .variables = {1, 0xFFFFFFFF, 3}});
  spec.entries.push_back(
      {.key = 7, .data_id = 0, .strings = {u"", broken, huge_text}, .variables = {}, .flag = 2});
  // 200 more entries with keys 100..299 give 202 entries in all, and key 299 gets data_id 598.
  for (std::uint32_t key = 100; key < 300; ++key) {
    spec.entries.push_back(
        {.key = key, .data_id = key * 2, .strings = {u"n"}, .variables = {}, .flag = 1});
  }
  // Two extra bytes after the encoded table show that the reader stops at the table's end.
  const Bytes payload = concat(ostrel_dat::fixture::encode_string_table(spec), {0xAA, 0xBB});

  ByteCursor cursor(payload);
  const auto table = StringTable::read(cursor);
  REQUIRE(table.has_value());
  CHECK(cursor.position() == payload.size() - 2);  // trailing bytes are left alone
  CHECK(table->id == 0x2300000A);
  CHECK(table->strings.size() == 202);

  const StringTableString& first = table->strings.at(0x0C0F7A1E);
  CHECK(first.strings ==
        std::vector<std::string>{"Caf\xC3\xA9 \xF0\x9F\x98\x80", std::string(200, 'z')});
  CHECK(first.variables == std::vector<std::uint32_t>{1, 0xFFFFFFFF, 3});
  // Every decoded text must be followed by a nul byte in memory, so callers can also pass it on as
  // a C string.
  for (const auto& [key, entry] : table->strings) {
    for (const std::string_view text : entry.strings)
      CHECK(text.data()[text.size()] == '\0');  // each text is also a C string
  }
  // The first entry sets no flag in its spec and reads back false, while the second, with flag 2,
  // reads back true.
  CHECK_FALSE(first.is_var_name_table_worth_packing);

  const StringTableString& second = table->strings.at(7);
  // The unpaired surrogate between "a" and "b" is replaced by a three-byte replacement sequence
  // rather than failing the read.
  CHECK(second.strings == std::vector<std::string>{"",
                                                   "a\xEF\xBF\xBD"
                                                   "b",
                                                   std::string(0x4000, 'y')});
  CHECK(second.variables.empty());
  CHECK(second.is_var_name_table_worth_packing);
  CHECK(table->strings.at(299).data_id == 598);
}

// Key 5 is stored twice with key 6 in between. The later entry replaces the earlier one, so the
// map holds two keys.
TEST_CASE("the last entry under a repeated key wins", "[string_table]") {
  ostrel_dat::fixture::StringTableSpec spec{.id = 0x23000001, .entries = {}};
  spec.entries.push_back({.key = 5, .data_id = 1, .strings = {u"first"}, .variables = {}});
  spec.entries.push_back({.key = 6, .data_id = 2, .strings = {u"other"}, .variables = {}});
  spec.entries.push_back(
      {.key = 5, .data_id = 3, .strings = {u"second"}, .variables = {}, .flag = 1});
  const Bytes payload = ostrel_dat::fixture::encode_string_table(spec);
  ByteCursor cursor(payload);
  const auto table = StringTable::read(cursor);
  REQUIRE(table.has_value());
  CHECK(table->strings.size() == 2);
  // The kept entry has data_id 3 and text "second", and its flag byte 1 reads back true.
  CHECK(table->strings.at(5) == StringTableString{.data_id = 3,
                                                  .strings = {"second"},
                                                  .variables = {},
                                                  .is_var_name_table_worth_packing = true});
}

TEST_CASE("entries_by_key gives the kept entries by ascending key", "[string_table]") {
  // Keys stored from 100 down in steps of 7, then 51 again.
  ostrel_dat::fixture::StringTableSpec spec{.id = 0x23000001, .entries = {}};
  // The keys are 100, 93, …, 2. Subtracting 7 from 2 wraps the unsigned key to a value above 100,
  // which is what ends the loop.
  for (std::uint32_t key = 100; key > 0 && key <= 100; key -= 7)
    spec.entries.push_back({.key = key, .data_id = key, .strings = {}, .variables = {}});
  // 51 equals 2 + 7·7, so it repeats a key stored earlier, and this later entry with data_id 0xAB
  // must be the one kept.
  spec.entries.push_back({.key = 51, .data_id = 0xAB, .strings = {}, .variables = {}});
  const Bytes payload = ostrel_dat::fixture::encode_string_table(spec);
  ByteCursor cursor(payload);
  const auto table = StringTable::read(cursor).value();
  // entries_by_key must give pointers into the table's own map, not copies, in ascending key
  // order.
  const auto sorted = ostrel_dat::entries_by_key(table);
  REQUIRE(sorted.size() == table.strings.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    CAPTURE(i);
    // The 15 distinct keys in ascending order are 2, 9, 16, …, 100, which is 2 + 7i.
    CHECK(sorted[i].first == 2 + 7 * i);
    CHECK(sorted[i].second == &table.strings.at(sorted[i].first));
  }
  CHECK(table.strings.at(51).data_id == 0xAB);
}

TEST_CASE("UTF-16 strings read their packed length in code units", "[string_table]") {
  // A zero length byte is read alone; the next byte, 0x41, is left unread.
  SECTION("an empty string takes one byte") {
    const Bytes payload = {0x00, 0x41};
    ByteCursor cursor(payload);
    CHECK(ostrel_dat::read_utf16_pstring(cursor) == "");
    CHECK(cursor.position() == 1);
  }
  // The section name gives 81 00 as a two-byte length of 256 units. Each unit is 'q' followed by
  // 0x00, so 2 length bytes + 512 text bytes ends the cursor at 514.
  SECTION("a length of 81 00 is 256 code units") {
    Bytes payload = {0x81, 0x00};
    for (int i = 0; i < 256; ++i)
      payload.insert(payload.end(), {'q', 0x00});
    ByteCursor cursor(payload);
    CHECK(ostrel_dat::read_utf16_pstring(cursor) == std::string(256, 'q'));
    CHECK(cursor.position() == 514);
  }
  // The two strings are read one after the other from the same cursor. The first holds an unpaired
  // surrogate, which is replaced; the second holds a pair, which is joined into one four-byte
  // UTF-8 character.
  SECTION("surrogates are joined or replaced") {
    const Bytes payload = {0x02, 0x00, 0xD8, 0x41, 0x00, 0x02, 0x3D, 0xD8, 0x00, 0xDE};
    ByteCursor cursor(payload);
    CHECK(ostrel_dat::read_utf16_pstring(cursor) ==
          "\xEF\xBF\xBD"
          "A");
    CHECK(ostrel_dat::read_utf16_pstring(cursor) == "\xF0\x9F\x98\x80");
  }
  // The length asks for more units than the six bytes hold, so the read fails and the cursor
  // returns to 0 instead of stopping part-way.
  SECTION("a length beyond the data fails at the first code unit") {
    const Bytes payload = {0x03, 0x41, 0x00, 0x42, 0x00, 0x43};
    ByteCursor cursor(payload);
    const auto text = ostrel_dat::read_utf16_pstring(cursor);
    REQUIRE_FALSE(text.has_value());
    CHECK(text.error() == ostrel_dat::BinReadError::end_of_data(1, 6, 5));
    CHECK(cursor.position() == 0);
  }
}

// Every proper prefix of a valid table, down to an empty one, must fail as end of data with no
// context attached and the cursor unmoved. The full payload must succeed.
TEST_CASE("a table cut short anywhere fails with end of data", "[string_table]") {
  const Bytes payload = ostrel_dat::fixture::encode_string_table(small_table());
  for (std::size_t cut = 0; cut < payload.size(); ++cut) {
    CAPTURE(cut);
    const Bytes prefix(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut));
    ByteCursor cursor(prefix);
    const auto table = StringTable::read(cursor);
    REQUIRE_FALSE(table.has_value());
    CHECK(table.error().kind() == BinReadErrorKind::EndOfData);
    CHECK(table.error().contexts().empty());
    CHECK(cursor.position() == 0);
  }
  ByteCursor whole(payload);
  CHECK(StringTable::read(whole).has_value());
}

// Cutting each entry prefix at every length must fail and leave the cursor where the entry began.
TEST_CASE("an entry cut short anywhere leaves the cursor at the entry's start", "[string_table]") {
  const Bytes entry = {1,    0,   0, 0,                    // data_id
                       2,    0,   0, 0,                    // two strings
                       0x01, 'A', 0,                       // "A"
                       0x02, 'B', 0, 'C', 0,               // "BC"
                       1,    0,   0, 0,   7, 0, 0, 0, 1};  // one variable, the flag
  ByteCursor whole(entry);
  REQUIRE(StringTableString::read(whole).has_value());
  for (std::size_t cut = 0; cut < entry.size(); ++cut) {
    CAPTURE(cut);
    // Two filler bytes before the entry make a rewind to 0 differ from a rewind to the entry's
    // start.
    Bytes bytes = {0xEE, 0xEE};  // the entry starts at 2
    bytes.insert(bytes.end(), entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(cut));
    ByteCursor cursor(bytes);
    cursor.set_position(2);
    CHECK_FALSE(StringTableString::read(cursor).has_value());
    CHECK(cursor.position() == 2);
  }
}

// The endianness check comes before any read, so the error carries the starting position 2 and the
// cursor stays there.
TEST_CASE("big-endian tables are refused before any byte is read", "[string_table]") {
  const Bytes payload = concat(Bytes{0xEE, 0xEE}, ostrel_dat::fixture::encode_string_table({}));
  ByteCursor cursor(payload);
  cursor.set_position(2);
  const auto table = StringTable::read(cursor, ostrel_dat::Endian::Big);
  REQUIRE_FALSE(table.has_value());
  CHECK(table.error() ==
        ostrel_dat::BinReadError::assertion(2, "StringTable is little-endian only"));
  CHECK(cursor.position() == 2);
}

// The stored counts and lengths claim far more items than the bytes can hold. Each read must reach
// end of data without ever requesting a block of 4096 bytes or more, so the reader cannot reserve
// space from a stored count.
TEST_CASE("huge stored counts fail at the end of data without a large allocation",
          "[string_table]") {
  const Bytes header = {0x01, 0x00, 0x00, 0x23, 0x01, 0x00, 0x00, 0x00, 0x00};
  const auto [what, body] = GENERATE_COPY(table<std::string, Bytes>({
      // 0x3FFFFFFF entries in a 20-byte payload.
      {"entries", concat(header, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 0})},
      {"strings", concat(header, {0x01, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00})},
      {"variables",
       concat(header, {0x01, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1})},
      {"code units", concat(header, {0x01, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0x41, 0x00})},
  }));
  CAPTURE(what);
  ByteCursor cursor(body);
  ostrel_dat::fixture::start_counting_allocations();
  const auto table = StringTable::read(cursor);
  const std::size_t largest = ostrel_dat::fixture::stop_counting_allocations().largest;
  REQUIRE_FALSE(table.has_value());
  CHECK(table.error().kind() == BinReadErrorKind::EndOfData);
  CHECK(largest < 4096);
}

// The request count is checked for 3 and for 300 entries with the same bound of four, so it must
// not grow with the number of entries or texts.
TEST_CASE("reading a table allocates a few times, however many entries it has", "[string_table]") {
  // The check's list of entries, then the table's index, entries and one
  // block for every text and variable.
  for (const std::uint32_t entries : {3U, 300U}) {
    CAPTURE(entries);
    ostrel_dat::fixture::StringTableSpec spec{.id = 0x23000001, .language = 1, .entries = {}};
    for (std::uint32_t key = 0; key < entries; ++key) {
      spec.entries.push_back({.key = key,
                              .data_id = key,
                              .strings = {u"a text long enough to need its own block", u"short"},
                              .variables = {key, key + 1},
                              .flag = 0});
    }
    const Bytes payload = ostrel_dat::fixture::encode_string_table(spec);
    ByteCursor cursor(payload);
    ostrel_dat::fixture::start_counting_allocations();
    const auto table = StringTable::read(cursor);
    const std::size_t requests = ostrel_dat::fixture::stop_counting_allocations().requests;
    REQUIRE(table.has_value());
    CHECK(requests <= 4);
  }
}

// The repeated table has twelve entries over five keys (i % 5). Their texts grow with i and end in
// a lone surrogate, and their flags take several non-zero values.
TEST_CASE("StringTable::read agrees with a plain reader on damaged tables", "[string_table]") {
  // Every prefix of each table, and each table with one byte set to a value
  // that makes a count or a length large: both readers fail with the same
  // error, or both read the same table to the same end.
  ostrel_dat::fixture::StringTableSpec repeated{.id = 0x23000002, .language = 1, .entries = {}};
  for (std::uint32_t i = 0; i < 12; ++i) {
    repeated.entries.push_back(
        {.key = i % 5,
         .data_id = i,
         .strings = {std::u16string(i, u'\u00e9'), std::u16string{0xD800, u'x'}},
         .variables = std::vector<std::uint32_t>(i % 3, i),
         .flag = static_cast<std::uint8_t>(i)});
  }
  for (const Bytes& table : {ostrel_dat::fixture::encode_string_table(small_table()),
                             ostrel_dat::fixture::encode_string_table(repeated)}) {
    std::vector<Bytes> inputs;
    for (std::size_t cut = 0; cut <= table.size(); ++cut)
      inputs.emplace_back(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(cut));
    for (std::size_t at = 0; at < table.size(); ++at) {
      // These byte values are written at every offset, giving six changed copies per byte besides
      // the size + 1 prefixes.
      for (const int value : {0x00, 0x03, 0x7F, 0x80, 0xC1, 0xFF}) {
        inputs.push_back(table);
        inputs.back()[at] = static_cast<std::uint8_t>(value);
      }
    }
    for (const Bytes& input : inputs) {
      ByteCursor library_cursor(input);
      ByteCursor plain_cursor(input);
      const auto read = StringTable::read(library_cursor);
      const auto plain = ostrel_dat::fixture::plain_read_string_table(plain_cursor);
      // A success must agree on the table and on the end position; a failure must give an equal
      // error.
      REQUIRE(read.has_value() == plain.has_value());
      if (read) {
        REQUIRE(ostrel_dat::fixture::same_table(*read, *plain));
        REQUIRE(library_cursor.position() == plain_cursor.position());
      } else {
        REQUIRE(read.error() == plain.error());
      }
    }
  }
}

// The copies, the moved entry, the whole-table copy and the texts are all checked after the table
// is destroyed.
TEST_CASE("entries copied or moved out of a table outlive it", "[string_table]") {
  const Bytes payload = ostrel_dat::fixture::encode_string_table(small_table());
  std::optional<StringTable> table;
  {
    ByteCursor cursor(payload);
    table = StringTable::read(cursor).value();
  }
  const StringTableString copied = table->strings.at(1);
  // Only entry 2 is moved from; entry 1 stays intact for the assignment and copies below.
  StringTableString moved = std::move(table->strings.at(2));
  StringTableString assigned;
  assigned = table->strings.at(1);
  // The whole copy is taken after entry 2 was moved from, and it still counts two keys.
  const StringTable whole_copy = *table;
  const ostrel_dat::EntryTexts texts = table->strings.at(1).strings;
  table.reset();

  const StringTableString first{.data_id = 0x0100,
                                .strings = {"ab", "\xC3\xA9"},
                                .variables = {9},
                                .is_var_name_table_worth_packing = true};
  CHECK(copied == first);
  CHECK(assigned == first);
  CHECK(texts == std::vector<std::string>{"ab", "\xC3\xA9"});
  // Entry 2 had flag 0, so the expected value leaves is_var_name_table_worth_packing unset.
  CHECK(moved == StringTableString{.data_id = 0x0200, .strings = {"x"}, .variables = {4, 5}});
  CHECK(whole_copy.strings.size() == 2);
  CHECK(whole_copy.strings.at(1) == first);
  for (const std::string_view text : copied.strings)
    CHECK(text.data()[text.size()] == '\0');
  for (const std::string_view text : moved.strings)
    CHECK(text.data()[text.size()] == '\0');
}

// On an empty map, find gives end() and at throws std::out_of_range, as in std::map.
TEST_CASE("a table's entries behave as a map from key to entry", "[string_table]") {
  ostrel_dat::StringTableEntries entries;
  CHECK(entries.find(7) == entries.end());
  CHECK_THROWS_AS(entries.at(7), std::out_of_range);
  // Enough keys to grow the index several times.
  for (std::uint32_t i = 0; i < 1000; ++i) {
    // Multiples of 0x10001 are all distinct for i below 1000, and 0x10000 is not one of them.
    const std::uint32_t key = i * 0x10001U;
    const auto [it, added] =
        entries.insert_or_assign(key, {.data_id = i, .strings = {"t"}, .variables = {}});
    CHECK(added);
    CHECK(it->first == key);
  }
  // Assigning to an existing key reports added as false and returns the entry that now holds the
  // new value.
  const auto [it, added] =
      entries.insert_or_assign(5 * 0x10001U, {.data_id = 99, .strings = {}, .variables = {}});
  CHECK_FALSE(added);
  CHECK(it->second.strings.empty());
  CHECK(entries.size() == 1000);
  CHECK(entries.at(5 * 0x10001U).data_id == 99);
  CHECK(entries.at(999 * 0x10001U).data_id == 999);
  CHECK_FALSE(entries.contains(0x10000U));

  // Equal whatever the order the keys went in.
  ostrel_dat::StringTableEntries reversed;
  // Reversed gets the same pairs in the opposite order, so equality must not depend on insertion
  // order.
  for (auto i = entries.end(); i != entries.begin();) {
    --i;
    reversed.insert_or_assign(i->first, i->second);
  }
  CHECK(reversed == entries);
  // Key 0 is already present, with data_id 0, so this changes a value rather than the size, and
  // the maps must then differ.
  reversed.insert_or_assign(0, {.data_id = 1, .strings = {"other"}, .variables = {}});
  CHECK(reversed != entries);
}
