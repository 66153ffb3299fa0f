// Fetching and parsing a string table from an archive: the three ways it can
// go wrong must stay apart, and their messages are the ones callers print.
#include "ostrel_dat/string_table_file.hpp"

#include <catch2/catch.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fixture.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;

namespace {

// One entry, with key 0x10, the string "Hi" and variable 7. The id is written inside the payload,
// so every file's table carries its own id; the tests check this through table.id. The 36-byte
// size is what every consumed check below relies on.
std::vector<std::uint8_t> table_payload(std::uint32_t id) {
  StringTableSpec spec;
  spec.id = id;
  spec.entries.push_back({.key = 0x10, .data_id = 0x10, .strings = {u"Hi"}, .variables = {7}});
  return encode_string_table(spec);  // 36 bytes
}

// 0x23000001 whole, 0x23000002 with a byte after its end, 0x23000003 cut
// inside its entry, 0x23000004 whole and stored compressed.
struct Archive {
  // The members are destroyed in reverse order of declaration, so db goes before the TempFile it
  // was opened from.
  std::unique_ptr<TempFile> file;
  DatDatabase db;
};

Archive make_archive() {
  ArchiveSpec spec;
  spec.files.push_back({.id = 0x23000001, .data = table_payload(0x23000001)});
  auto trailing = table_payload(0x23000002);
  // One zero byte past the table's end makes the payload 37 bytes, while the parser still stops at
  // 36.
  trailing.push_back(0);
  spec.files.push_back({.id = 0x23000002, .data = trailing});
  auto cut = table_payload(0x23000003);
  // Twenty bytes end inside the single entry, so the parse runs out of data and reports EndOfData.
  cut.resize(20);
  spec.files.push_back({.id = 0x23000003, .data = cut});
  spec.files.push_back({.id = 0x23000004, .data = table_payload(0x23000004), .compress = true});
  auto file = std::make_unique<TempFile>(build_archive(spec).bytes);
  auto db = DatDatabase::open(file->path());
  // A REQUIRE inside this helper stops the calling test case if the archive fails to open.
  REQUIRE(db);
  return {std::move(file), std::move(*db)};
}

}  // namespace

TEST_CASE("read_string_table_file tells fetch, parse and trailing bytes apart") {
  const Archive archive = make_archive();

  // File 4 passes through decompression first, and it must still give the same 36 consumed bytes
  // and the same table as the plain file.
  for (const std::uint32_t id : {0x23000001U, 0x23000004U}) {
    const auto parsed = read_string_table_file(archive.db, id);
    REQUIRE(parsed);
    CHECK(parsed->whole());
    CHECK(parsed->consumed == 36);
    CHECK(parsed->table.id == id);
    CHECK(parsed->table.strings.at(0x10).strings == std::vector<std::string>{"Hi"});
    const auto whole = read_whole_string_table_file(archive.db, id);
    REQUIRE(whole);
    CHECK(*whole == parsed->table);
  }

  // Catch runs the test case once for each section, so make_archive and the loop above run again
  // before every section.
  SECTION("trailing bytes: a table for the caller, an error for the strict reader") {
    const auto parsed = read_string_table_file(archive.db, 0x23000002);
    REQUIRE(parsed);
    CHECK_FALSE(parsed->whole());
    CHECK(parsed->consumed == 36);
    CHECK(parsed->payload_size == 37);
    CHECK(parsed->table.id == 0x23000002);

    const auto whole = read_whole_string_table_file(archive.db, 0x23000002);
    REQUIRE_FALSE(whole);
    CHECK(whole.error().step() == StringTableFileStep::TrailingBytes);
    CHECK(whole.error().consumed() == 36);
    CHECK(whole.error().payload_size() == 37);
    // The message shape is "StringTable <hex id> parser stopped at <consumed> of <payload size>".
    CHECK(whole.error().message() == "StringTable 0x23000002 parser stopped at 36 of 37");
  }

  SECTION("a payload that does not parse") {
    const auto parsed = read_string_table_file(archive.db, 0x23000003);
    REQUIRE_FALSE(parsed);
    const StringTableFileError& error = parsed.error();
    CHECK(error.step() == StringTableFileStep::Parse);
    CHECK(error.payload_size() == 20);
    REQUIRE(error.parse_error() != nullptr);
    CHECK(error.parse_error()->kind() == BinReadErrorKind::EndOfData);
    CHECK(error.fetch_error() == nullptr);
    // The parse error's own message follows the id and the payload size in bytes.
    CHECK(error.message() ==
          "parse StringTable 0x23000003 (20 bytes): " + error.parse_error()->message());
  }

  SECTION("a file the archive cannot give") {
    const auto parsed = read_string_table_file(archive.db, 0x23000009);
    REQUIRE_FALSE(parsed);
    const StringTableFileError& error = parsed.error();
    CHECK(error.step() == StringTableFileStep::Fetch);
    REQUIRE(error.fetch_error() != nullptr);
    CHECK(error.fetch_error()->kind() == DatErrorKind::NotFound);
    CHECK(error.parse_error() == nullptr);
    // Only the fetch error is kept, and its message follows the id after "read StringTable".
    CHECK(error.message() == "read StringTable 0x23000009: File ID 23000009 not found in provider");
    // 587202569 is 0x23000009 written in decimal.
    CHECK(error.debug_string() == "Fetch(0x23000009, NotFound(587202569))");
  }
}

TEST_CASE("Loading a table: the trailing-bytes policy decides, the other errors stay") {
  const Archive archive = make_archive();
  using enum TrailingBytes;
  using Step = StringTableFileStep;
  // Each file under each policy: the step it fails at, if any.
  const auto [id, trailing, fails_at] =
      GENERATE(table<std::uint32_t, TrailingBytes, std::optional<Step>>({
          {0x23000001, Allow, std::nullopt},
          {0x23000001, Refuse, std::nullopt},
          {0x23000004, Refuse, std::nullopt},  // stored compressed
          {0x23000002, Allow, std::nullopt},
          {0x23000002, Refuse, Step::TrailingBytes},
          {0x23000003, Allow, Step::Parse},
          {0x23000003, Refuse, Step::Parse},
          {0x23000009, Allow, Step::Fetch},
      }));
  CAPTURE(id, trailing == Allow);
  // load_string_table keeps the payload and gives a view over it, while read_string_table gives an
  // owned table. Both must agree, and so must the strict reader.
  const auto in_place = load_string_table(archive.db, id, trailing);
  const auto owned = read_string_table(archive.db, id, trailing);
  // The strict reader of old is the loader that refuses trailing bytes.
  const auto strict = read_whole_string_table_file(archive.db, id);
  // Failing loads give the same message whether the table is in place or owned. The strict reader
  // is compared only under Refuse, since it refuses trailing bytes whatever the policy.
  if (fails_at) {
    REQUIRE_FALSE(in_place.has_value());
    CHECK(in_place.error().step() == *fails_at);
    REQUIRE_FALSE(owned.has_value());
    CHECK(owned.error().message() == in_place.error().message());
    if (trailing == Refuse) CHECK(strict.error().message() == in_place.error().message());
    return;
  }
  REQUIRE(in_place.has_value());
  REQUIRE(owned.has_value());
  CHECK(in_place->view().id() == id);
  // Only 0x23000002 has a byte past its table, and under Allow it loads but is not whole.
  CHECK(in_place->whole() == (id != 0x23000002));
  CHECK(in_place->payload().size() == in_place->view().payload_size());
  CHECK(in_place->view().to_owned() == *owned);
  CHECK(owned->strings.at(0x10).strings == std::vector<std::string>{"Hi"});
  // The strict reader is compared only for whole files, because it fails on 0x23000002.
  if (in_place->whole()) CHECK(strict.value() == *owned);
  // By entry, the same; and the table moves with its payload.
  auto by_entry = load_string_table(archive.db, archive.db.files().at(id), trailing);
  REQUIRE(by_entry.has_value());
  std::vector<LoadedStringTable> moved;
  // The view is read from the vector's element after the move, not from by_entry.
  moved.push_back(std::move(*by_entry));
  CHECK(moved.front().view().to_owned() == *owned);
  // Reading the owned table by entry must also match reading it by id.
  CHECK(read_string_table(archive.db, archive.db.files().at(id), trailing).value() == *owned);
}
