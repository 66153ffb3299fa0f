// The string table parity check: every string table of a real local-language
// archive must parse to its last byte, name the identifier it is stored under
// and be English; one well-known table is checked entry by entry. The archive
// comes from OSTREL_LOCAL_DAT; without it the check reports itself skipped and
// passes, so the program also runs where no archive is at hand.
//
// Catch's main (from tests/catch) runs the parity check here beside
// the motion command self-checks compiled in from common/.
#include <algorithm>
#include <catch2/catch.hpp>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table.hpp"
#include "ostrel_dat/string_table_file.hpp"

namespace {

using ostrel_dat::DatDatabase;
using ostrel_dat::DatFileType;
using ostrel_dat::StringTable;

constexpr std::uint32_t kEnglish = 1;
constexpr std::uint32_t kKnownTable = 0x2300000A;
constexpr std::uint32_t kLeftAltKey = 0x014152D5;
constexpr std::uint32_t kLeftCtrlKey = 0x04CD833C;

// A file identifier that compares like the number and prints as 0x2300000A,
// so a failed comparison of two identifiers is readable.
struct FileId {
  std::uint32_t value;
  friend bool operator==(FileId, FileId) = default;
};

std::string hex_id(std::uint32_t id) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, id);
  return text;
}

std::ostream& operator<<(std::ostream& os, FileId id) {
  return os << hex_id(id.value);
}

// The string table identifiers of the archive, lowest first, so the order of
// processing (and which bad table is reported) is the same on every run.
std::vector<std::uint32_t> string_table_ids(const DatDatabase& dat) {
  const auto kind = dat.dat_kind();
  std::vector<std::uint32_t> ids;
  for (const auto& [id, entry] : dat.files()) {
    if (ostrel_dat::from_id_in_dat(id, kind) == DatFileType::StringTable) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The texts stored under `key` in the known table must be exactly `text`.
void check_known_entry(const StringTable& table, std::uint32_t key, const char* text) {
  const auto entry = table.strings.find(key);
  if (entry == table.strings.end()) {
    FAIL(hex_id(kKnownTable) << " should have key " << hex_id(key));
  }
  REQUIRE(entry->second.strings == std::vector<std::string>{text});
}

void check_known_table(const StringTable& table) {
  REQUIRE(table.strings.size() == 2);
  check_known_entry(table, kLeftAltKey, "Left Alt");
  check_known_entry(table, kLeftCtrlKey, "Left Ctrl");
}

struct Totals {
  std::uint64_t entries = 0;
  std::uint64_t string_variants = 0;
};

// Fetches, parses and checks one table, then adds it to the totals. Its
// buffer is gone once parsed, its parsed form when this returns.
void check_table(const DatDatabase& dat, std::uint32_t id, Totals& totals) {
  const auto parsed = ostrel_dat::read_string_table_file(dat, id);
  if (!parsed) FAIL(parsed.error().message());
  const StringTable& table = parsed->table;
  {
    INFO("StringTable " << hex_id(id) << " self-id mismatch");
    REQUIRE(FileId{table.id} == FileId{id});
  }
  {
    INFO("StringTable " << hex_id(id) << " language should be 1 (English)");
    REQUIRE(table.language == kEnglish);
  }
  {
    INFO("StringTable " << hex_id(id) << " parser stopped at " << parsed->consumed << " of "
                        << parsed->payload_size);
    REQUIRE(parsed->consumed == parsed->payload_size);
  }

  totals.entries += table.strings.size();
  for (const auto& [key, entry] : table.strings)
    totals.string_variants += entry.strings.size();
  if (id == kKnownTable) check_known_table(table);
}

}  // namespace

// The archive to check: OSTREL_LOCAL_DAT exactly as set (not trimmed, not
// checked for existence; an empty value is an empty path), or nothing.
std::optional<std::filesystem::path> get_local_dat_path() {
  const char* value = std::getenv("OSTREL_LOCAL_DAT");
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

TEST_CASE("all_retail_string_tables_parse") {
  const auto dat_path = get_local_dat_path();
  if (!dat_path) {
    std::cout << "Skipping StringTable parity: OSTREL_LOCAL_DAT not set\n";
    return;
  }

  // Mapped: the program reads every table once and ends, so a fetch is a
  // copy from memory rather than a read call.
  auto dat = DatDatabase::open(*dat_path, {.read_method = ostrel_dat::ReadMethod::MemoryMap});
  if (!dat) FAIL("open local_English.dat: " << dat.error().debug_string());

  const std::vector<std::uint32_t> ids = string_table_ids(*dat);
  if (ids.empty()) FAIL("expected at least one StringTable record in local_English.dat");

  Totals totals;
  bool found_known = false;
  for (const std::uint32_t id : ids) {
    check_table(*dat, id, totals);
    found_known = found_known || id == kKnownTable;
  }
  if (!found_known) FAIL("did not encounter known StringTable " << hex_id(kKnownTable));

  std::cout << "Parsed " << ids.size() << " StringTable records, " << totals.entries
            << " total entries (" << totals.string_variants << " string variants)" << std::endl;
}
