// Every strings export holds one table at a time: its peak heap over a whole
// archive is that of its largest table alone, however many tables follow,
// while the document it writes grows with all of them.
#include <catch2/catch.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/ops/string_export.hpp"
#include "support/archive_builder.hpp"
#include "support/heap_meter.hpp"
#include "support/string_table_writer.hpp"

namespace ostrel_dat::ops {
namespace {

// Counts what is written and keeps none of it.
class CountingSink final : public ByteSink {
 public:
  std::uint64_t written = 0;
  void write(std::string_view bytes) override { written += bytes.size(); }
};

struct ExportReading {
  std::int64_t peak_bytes = 0;
  std::uint64_t written = 0;
};

ExportReading export_tables(const DatDatabase& db, StringsFormat format,
                            const std::vector<std::uint32_t>& ids) {
  CountingSink sink;
  ExportOptions options;
  options.source_name = "memory.dat";
  fixture::HeapMeter::start();
  const ExportSummary summary = export_strings(db, ids, format, sink, options);
  const auto reading = fixture::HeapMeter::stop();
  REQUIRE(summary.tables == ids.size());
  return {reading.peak_bytes, sink.written};
}

TEST_CASE("ostrel_dat_ops: every strings export needs the memory of its largest table only") {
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
    const std::size_t entries = t == 40 ? 64 : 32;
    fixture::StringTableSpec table{id, 1, 0, {}};
    for (std::uint32_t k = 0; k < entries; ++k) {
      std::u16string text(1000, static_cast<char16_t>(u'a' + (k + t) % 26));
      table.entries.push_back({k * 7 + 1, 0, {text, u"\"quoted\", \u00e9t\u00e9"}, {k}, 0});
    }
    spec.files.push_back({id, fixture::encode_string_table(table), t % 3 == 0, 0, 0, 0});
    ids.push_back(id);
  }
  auto db = DatDatabase::open_memory(fixture::build_archive(spec).bytes);
  REQUIRE(db.has_value());

  const auto format = GENERATE(StringsFormat::Text, StringsFormat::Tsv, StringsFormat::Csv,
                               StringsFormat::Json, StringsFormat::Jsonl, StringsFormat::Po);
  const ExportReading largest = export_tables(*db, format, {ids.back()});
  const ExportReading all = export_tables(*db, format, ids);
  INFO("format " << static_cast<int>(format) << ": all tables peak " << all.peak_bytes
                 << " bytes for " << all.written << " written; the largest alone peak "
                 << largest.peak_bytes << " bytes");
  CHECK(all.written > 10 * largest.written);
  // The same peak, give or take what the writer keeps between tables.
  CHECK(all.peak_bytes <= largest.peak_bytes + 16 * 1024);
}

}  // namespace
}  // namespace ostrel_dat::ops
