// The in-place view of a string table against StringTable::read: the same
// tables, texts and consumed bytes on good payloads, the same errors at the
// same positions on bad ones.
#include "ostrel_dat/string_table_view.hpp"

#include <algorithm>
#include <catch2/catch.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"
#include "support/fixture.hpp"
#include "support/sample_archive.hpp"

using namespace ostrel_dat;
using namespace ostrel_dat::fixture;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Checks that the view of `payload` and StringTable::read agree in every
// respect; returns false (with a reason) at the first difference.
bool agree(std::span<const std::uint8_t> payload) {
  ByteCursor cursor(payload);
  const auto table = StringTable::read(cursor);
  const auto view = StringTableView::parse(payload);
  // If either reader fails, both must fail, and with equal errors.
  if (!table || !view) {
    if (table || view) {
      UNSCOPED_INFO("only one of them fails");
      return false;
    }
    if (!(view.error() == table.error())) {
      UNSCOPED_INFO("view: " << view.error().message() << "; read: " << table.error().message());
      return false;
    }
    return true;
  }
  // consumed must equal the owned reader's end position, and whole is true only when that end is
  // the last payload byte.
  if (view->consumed() != cursor.position() || view->payload_size() != payload.size() ||
      view->whole() != (cursor.position() == payload.size())) {
    UNSCOPED_INFO("consumed " << view->consumed() << " against " << cursor.position());
    return false;
  }
  if (view->to_owned() != *table) {
    UNSCOPED_INFO("owned copies differ");
    return false;
  }
  // The kept entries, texts decoded one by one into a reused buffer.
  const auto latest = view->latest_by_key();
  if (latest.size() != table->strings.size()) {
    UNSCOPED_INFO(latest.size() << " kept entries against " << table->strings.size());
    return false;
  }
  std::string buffer;
  for (const StringTableEntryView* entry : latest) {
    const auto owned = table->strings.find(entry->key());
    if (owned == table->strings.end() || owned->second.data_id != entry->data_id() ||
        owned->second.variables != entry->variables() ||
        owned->second.is_var_name_table_worth_packing !=
            entry->is_var_name_table_worth_packing() ||
        owned->second.strings.size() != entry->strings().size()) {
      UNSCOPED_INFO("entry " << entry->key() << " differs");
      return false;
    }
    // i walks the owned texts in step with the view's, so texts are compared by their stored
    // order.
    std::size_t i = 0;
    for (const Utf16Text& text : entry->strings()) {
      text.decode_into(buffer);
      if (buffer != owned->second.strings[i++]) {
        UNSCOPED_INFO("entry " << entry->key() << ", text " << i - 1 << " differs");
        return false;
      }
    }
  }
  // The result is true only if the kept entries also come in ascending key order.
  return std::is_sorted(latest.begin(), latest.end(),
                        [](const auto* a, const auto* b) { return a->key() < b->key(); });
}

// Key 0x30 is stored twice, so the kept one has data_id 3. The last text holds a surrogate pair
// followed by a lone low surrogate.
StringTableSpec varied_table() {
  StringTableSpec spec{.id = 0x23000007, .language = 1, .entries = {}};
  spec.entries = {
      {.key = 0x30, .data_id = 1, .strings = {u"one", u"", u"three"}, .variables = {1, 2}},
      {.key = 0x10, .data_id = 2, .strings = {}, .variables = {}, .flag = 2},
      {.key = 0x30, .data_id = 3, .strings = {utf16_from_utf8("Grüße, 日本")}, .variables = {9}},
      {.key = 0x20,
       .data_id = 4,
       .strings = {std::u16string(200, u'x'), std::u16string{0xD83D, 0xDE00, 0xDC00}},
       .variables = {},
       .flag = 1},
  };
  return spec;
}

}  // namespace

TEST_CASE("view and StringTable::read agree on every cut of a table", "[string_table_view]") {
  Bytes payload = encode_string_table(varied_table());
  // Because of this extra byte, the full payload is a table that does not reach the end, so
  // whole() is false.
  payload.push_back(0xEE);  // a byte after the table
  for (std::size_t cut = 0; cut <= payload.size(); ++cut) {
    const std::span<const std::uint8_t> prefix(payload.data(), cut);
    if (!agree(prefix)) FAIL("cut at " << cut);
  }
  const auto view = StringTableView::parse(payload);
  REQUIRE(view);
  CHECK(view->entries().size() == 4);
  CHECK_FALSE(view->whole());
  // 0x10 is the smallest key, and the last kept entry is the later 0x30 one.
  CHECK(view->latest_by_key().front()->key() == 0x10);
  CHECK(view->latest_by_key().back()->data_id() == 3);  // the later 0x30
}

TEST_CASE("view and StringTable::read keep the same entry of each key in a large table",
          "[string_table_view]") {
  // Out of order, each key stored several times, keys that share their upper
  // bytes: the latest of each key must win however the keys get sorted.
  StringTableSpec spec{.id = 0x23000009, .language = 1, .entries = {}};
  const std::uint32_t high = GENERATE(0x00000000U, 0x7F000000U, 0xFFFF0000U);
  for (std::uint32_t i = 0; i < 900; ++i) {
    // The low part (i · 7919) mod 311 has at most 311 values, and even and odd i place it at
    // different shifts. 900 entries therefore repeat keys, and the upper bits come only from high.
    const std::uint32_t key = high | ((i * 7919U) % 311U) << (i % 2 == 0 ? 0 : 4);
    spec.entries.push_back({.key = key, .data_id = i, .strings = {u"t"}, .variables = {}});
  }
  CAPTURE(high);
  CHECK(agree(encode_string_table(spec)));
}

TEST_CASE("view and StringTable::read agree on counts beyond the data", "[string_table_view]") {
  const Bytes header = {0x01, 0x00, 0x00, 0x23, 0x01, 0x00, 0x00, 0x00, 0x00};
  // Sized once and filled: g++ 12 at -O3 warns falsely (-Warray-bounds) on
  // inserting the tail after a copy of the header.
  const auto with = [&](const Bytes& tail) {
    Bytes out(header.size() + tail.size());
    std::copy(tail.begin(), tail.end(), std::copy(header.begin(), header.end(), out.begin()));
    return out;
  };
  const auto payload = GENERATE_COPY(values<Bytes>({
      // 0x3FFFFFFF entries.
      with({0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0, 0, 0}),
      // One entry claiming 0xFFFFFFFF strings, then 0xFFFFFFFF variables.
      with({0x01, 0x10, 0, 0, 0, 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}),
      with({0x01, 0x10, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2}),
      // A text claiming 0x3FFFFFFF code units.
      with({0x01, 0x10, 0, 0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}),
  }));
  // Both readers must fail the same way on every one of these payloads.
  CHECK(agree(payload));
  CHECK_FALSE(StringTableView::parse(payload));
}

TEST_CASE("view and StringTable::read agree on every table of the sample archive",
          "[string_table_view]") {
  // Each table payload in the generated archive is checked, and the total must match the number of
  // string tables the archive reports.
  const SampleArchive sample = make_sample_archive(1);
  const TempFile file(sample.archive.bytes);
  auto db = DatDatabase::open(file.path());
  REQUIRE(db);
  std::size_t tables = 0;
  for (const auto& [id, entry] : db->files()) {
    if (from_id_in_dat(id, db->dat_kind()) != DatFileType::StringTable) continue;
    const auto payload = db->get_file(id);
    REQUIRE(payload);
    if (!agree(*payload)) FAIL("table " << id);
    ++tables;
  }
  CHECK(tables == sample.figures.string_tables);
}

// Each row changes entry b, or both entries, from a shared starting entry; same tells whether they
// should still compare equal.
TEST_CASE("same_stored_entry compares the stored values of two entries", "[string_table_view]") {
  using Spec = StringTableEntrySpec;
  struct Change {
    const char* name;
    void (*apply)(Spec& a, Spec& b);
    bool same;
  };
  const auto change = GENERATE(values<Change>({
      {"nothing", [](Spec&, Spec&) {}, true},
      {"the key alone", [](Spec&, Spec& b) { b.key = 2; }, true},
      {"another non-zero flag byte", [](Spec&, Spec& b) { b.flag = 9; }, true},
      {"the data ID", [](Spec&, Spec& b) { b.data_id = 8; }, false},
      {"the flag", [](Spec&, Spec& b) { b.flag = 0; }, false},
      {"a variable", [](Spec&, Spec& b) { b.variables[1] = 5; }, false},
      {"one variable more", [](Spec&, Spec& b) { b.variables.push_back(0); }, false},
      {"a text", [](Spec&, Spec& b) { b.strings[1] = u"rink"; }, false},
      {"one text more", [](Spec&, Spec& b) { b.strings.push_back(u""); }, false},
      // Both decode to U+FFFD; the stored code units differ.
      {"one unpaired surrogate for another",
       [](Spec& a, Spec& b) {
         a.strings[0] = std::u16string{0xD800};
         b.strings[0] = std::u16string{0xDC00};
       },
       false},
  }));
  INFO(change.name);
  Spec a{.key = 1, .data_id = 7, .strings = {u"ring", u"ring"}, .variables = {3, 4}, .flag = 1};
  Spec b = a;
  change.apply(a, b);
  // The two entries are stored one after the other, so entries()[0] is a and entries()[1] is b.
  const Bytes payload = encode_string_table({.id = 1, .entries = {a, b}});
  const auto view = StringTableView::parse(payload).value();
  // Both argument orders are checked, so the comparison must be symmetric. The key and the exact
  // non-zero flag value do not count, but the stored code units do.
  CHECK(same_stored_entry(view.entries()[0], view.entries()[1]) == change.same);
  CHECK(same_stored_entry(view.entries()[1], view.entries()[0]) == change.same);
}
