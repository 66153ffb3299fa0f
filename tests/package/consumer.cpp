// A program that uses the installed library the way an outside project
// would: public headers only, linked through the CMake package or through
// pkg-config. It exercises a few parts of the API and reports mismatches.
#include <cstdio>
#include <vector>

#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/decompress.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/string_table.hpp"

int main() {
  using namespace ostrel_dat;
  int failures = 0;
  auto expect = [&failures](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "consumer: %s\n", what);
      ++failures;
    }
  };

  auto missing = DatDatabase::open("/nonexistent/archive.dat");
  expect(!missing && missing.error().kind() == DatErrorKind::PathError, "open reports PathError");
  expect(to_string(from_id_in_dat(0x2300000A, DatKind::Local)) == "StringTable",
         "0x2300000A is a StringTable");
  // Size 3, then a control byte of literals: "abc".
  const std::vector<std::uint8_t> packed{3, 0, 0, 0, 0, 'a', 'b', 'c'};
  expect(decompress_lrs(packed) == std::vector<std::uint8_t>{'a', 'b', 'c'}, "expansion");
  // An empty table: id, language, bucket index, packed count 0.
  const std::vector<std::uint8_t> table{0x0A, 0, 0, 0x23, 1, 0, 0, 0, 0, 0};
  ByteCursor cursor(table);
  auto parsed = StringTable::read(cursor);
  expect(parsed && parsed->id == 0x2300000A && parsed->strings.empty(), "string table");

  if (failures == 0) std::puts("consumer: ok");
  return failures == 0 ? 0 : 1;
}
