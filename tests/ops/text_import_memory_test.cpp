// An import holds one string table at a time while it checks the texts: its
// peak heap over many tables is that of its largest table alone.
#include <catch2/catch.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/text_import.hpp"
#include "support/archive_builder.hpp"
#include "support/heap_meter.hpp"
#include "support/string_table_writer.hpp"

namespace ostrel_dat::ops {
namespace {

// A TSV file that gives key 1 of each table a new text, and the peak heap
// of its import.
std::int64_t import_peak(const DatDatabase& db, const std::vector<std::uint32_t>& tables) {
  std::string tsv = "table_id\tkey\tvariant\ttext\n";
  for (std::uint32_t id : tables)
    tsv += hex_id(id) + "\t0x00000001\t0\tnew\n";
  const TextSource source{"memory.tsv",
                          {reinterpret_cast<const std::uint8_t*>(tsv.data()), tsv.size()},
                          StringsFormat::Tsv};
  fixture::HeapMeter::start();
  const auto import = import_texts(db, {&source, 1}, {});
  const auto reading = fixture::HeapMeter::stop();
  REQUIRE(import.has_value());
  REQUIRE(import->counts.tables == tables.size());
  return reading.peak_bytes;
}

TEST_CASE("ostrel_dat_ops: a text import needs the memory of its largest table only") {
  if (!fixture::HeapMeter::available()) {
    WARN("this build has no allocator hooks to count with");
    return;
  }
  // Forty tables of 64 KiB of texts each (a third of them compressed), and
  // the largest, twice that, last.
  fixture::ArchiveSpec spec;
  std::vector<std::uint32_t> ids;
  for (std::uint32_t t = 0; t <= 40; ++t) {
    const std::uint32_t id = 0x23000001 + t;
    const std::uint32_t entries = t == 40 ? 64 : 32;
    fixture::StringTableSpec table{id, 1, 0, {}};
    for (std::uint32_t k = 1; k <= entries; ++k) {
      table.entries.push_back({k, 0, {std::u16string(1000, u'a')}, {}, 0});
    }
    spec.files.push_back({id, fixture::encode_string_table(table), t % 3 == 0, 0, 0, 0});
    ids.push_back(id);
  }
  auto db = DatDatabase::open_memory(fixture::build_archive(spec).bytes);
  REQUIRE(db.has_value());

  const std::int64_t largest = import_peak(*db, {ids.back()});
  const std::int64_t all = import_peak(*db, ids);
  INFO("all tables peak " << all << " bytes; the largest alone " << largest);
  // The same peak, give or take the texts and edits of forty more tables;
  // a second table held at once would add at least 64 KiB.
  CHECK(all <= largest + 32 * 1024);
}

}  // namespace
}  // namespace ostrel_dat::ops
