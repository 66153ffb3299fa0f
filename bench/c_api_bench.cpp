// The C API beside the C++ library on the 200 MB sample: every string table
// fetched through ostrel_dat_read_file into one reused buffer, beside the
// same loop with get_file_into; and every table read through
// ostrel_dat_string_table_read, beside fetching it, StringTable::read and
// sorting its keys, which is what a C++ caller does for the same result.
// Both rows of a pair count the same bytes, the tables' expanded payloads.
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "benchmarks.hpp"

#if defined(OSTREL_DAT_C_API_BENCH)
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/ostrel_dat.h"
#include "ostrel_dat/string_table.hpp"

namespace ostrel_dat::bench {
namespace {

// The sample, opened once both ways, with its string tables in ascending id
// order and their expanded size.
struct Sample {
  // Takes the opened C++ database; c_archive starts null and is filled in by sample() after
  // construction.
  explicit Sample(DatDatabase opened) : db(std::move(opened)) {}

  DatDatabase db;
  // ostrel_dat_close runs when the Sample is destroyed, which is at program exit because sample()
  // holds it in a static.
  std::unique_ptr<ostrel_dat_archive, void (*)(ostrel_dat_archive*)> c_archive{nullptr,
                                                                              ostrel_dat_close};
  // Both APIs walk the ids in this same ascending order, so every pair of rows does identical
  // work.
  std::vector<std::uint32_t> tables;
  // The sum of the tables' expanded sizes, used as the per-iteration byte count by all four
  // benchmarks.
  std::size_t table_bytes = 0;
};

const Sample& sample() {
  // Built on the first call. If setup throws, the exception leaves the benchmark that called
  // first, and because the static was not initialised, the next call tries again.
  static const std::unique_ptr<Sample> opened = [] {
    auto db = DatDatabase::open(sample_path());
    if (!db) throw std::runtime_error(db.error().message());
    auto s = std::make_unique<Sample>(std::move(*db));
    ostrel_dat_archive* archive = nullptr;
    if (ostrel_dat_open(sample_path().c_str(), OSTREL_DAT_READ_POSITIONED, &archive, nullptr) !=
        OSTREL_DAT_OK) {
      throw std::runtime_error("ostrel_dat_open failed on the sample");
    }
    s->c_archive.reset(archive);
    for (const auto& [id, entry] : s->db.files()) {
      // Keeps only ids that the archive's dat kind classifies as string tables.
      if (from_id_in_dat(id, s->db.dat_kind()) == DatFileType::StringTable) s->tables.push_back(id);
    }
    std::sort(s->tables.begin(), s->tables.end());
    // Fetching every table once totals their sizes, and any table that fails to fetch aborts setup
    // instead of a timing loop.
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t id : s->tables) {
      if (!s->db.get_file_into(id, bytes)) throw std::runtime_error("a table does not fetch");
      s->table_bytes += bytes.size();
    }
    return s;
  }();
  return *opened;
}

void cpp_get_file_into(benchmark::State& state) {
  const Sample& s = sample();
  // One buffer kept across all ids and iterations, matching the C side's reused buffer.
  std::vector<std::uint8_t> buffer;
  for (auto _ : state) {
    for (const std::uint32_t id : s.tables) {
      if (!s.db.get_file_into(id, buffer)) state.SkipWithError("fetch failed");
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  set_bytes(state, s.table_bytes);
}

void c_read_file(benchmark::State& state) {
  const Sample& s = sample();
  const ostrel_dat_archive* archive = s.c_archive.get();
  // The buffer starts empty with capacity 0. Any table larger than the current capacity returns
  // OSTREL_DAT_SHORT_BUFFER with the size it needs; the buffer is then replaced by one of exactly
  // that size and the read is retried. For example, a 5000-byte table first fails, then reads into
  // 5000 bytes, and a later 3000-byte table fits in one call. The buffer only ever grows.
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t capacity = 0;
  for (auto _ : state) {
    for (const std::uint32_t id : s.tables) {
      std::size_t size = 0;
      int status = ostrel_dat_read_file(archive, id, buffer.get(), capacity, &size, nullptr);
      if (status == OSTREL_DAT_SHORT_BUFFER) {
        // Uninitialised storage: the retried read writes it before anything reads it.
        buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity = size);
        status = ostrel_dat_read_file(archive, id, buffer.get(), capacity, &size, nullptr);
      }
      if (status != OSTREL_DAT_OK) state.SkipWithError("ostrel_dat_read_file failed");
      benchmark::DoNotOptimize(buffer.get());
    }
  }
  set_bytes(state, s.table_bytes);
}

// The C++ route to the same result as ostrel_dat_string_table_read: a fresh get_file per table, a
// parse, and the entries sorted by key. Each step's allocations are part of the timing.
void cpp_read_and_sort(benchmark::State& state) {
  const Sample& s = sample();
  for (auto _ : state) {
    for (const std::uint32_t id : s.tables) {
      auto bytes = s.db.get_file(id);
      if (!bytes) {
        state.SkipWithError("fetch failed");
        break;
      }
      ByteCursor cursor(*bytes);
      auto table = StringTable::read(cursor);
      if (!table) state.SkipWithError("a table does not parse");
      auto sorted = entries_by_key(*table);
      benchmark::DoNotOptimize(sorted.data());
    }
  }
  set_bytes(state, s.table_bytes);
}

// Each table is allocated by the C API and freed within the same iteration, so both costs are
// timed.
void c_string_table_read(benchmark::State& state) {
  const Sample& s = sample();
  for (auto _ : state) {
    for (const std::uint32_t id : s.tables) {
      ostrel_dat_string_table* table = nullptr;
      if (ostrel_dat_string_table_read(s.c_archive.get(), id, &table, nullptr) != OSTREL_DAT_OK)
        state.SkipWithError("ostrel_dat_string_table_read failed");
      benchmark::DoNotOptimize(table);
      ostrel_dat_string_table_free(table);
    }
  }
  set_bytes(state, s.table_bytes);
}

}  // namespace

// Each row's goal, 1/1.05 or 1/1.10, is the reciprocal of the time bound given in its title.
std::vector<Target> register_c_api_benchmarks() {
  using benchmark::kMillisecond;
  benchmark::RegisterBenchmark("c_api/fetch/get_file_into", cpp_get_file_into)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("c_api/fetch/read_file", c_read_file)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("c_api/table/read_and_sort", cpp_read_and_sort)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("c_api/table/string_table_read", c_string_table_read)
      ->Unit(kMillisecond);
  return {
      {"C API: every table fetched into one buffer vs get_file_into (time <= 1.05x)",
       "c_api/fetch/read_file", "c_api/fetch/get_file_into", 1 / 1.05},
      {"C API: every table read vs StringTable::read + sorted keys (time <= 1.10x)",
       "c_api/table/string_table_read", "c_api/table/read_and_sort", 1 / 1.10},
  };
}

}  // namespace ostrel_dat::bench

#else

namespace ostrel_dat::bench {

// Built without the C API: no rows.
std::vector<Target> register_c_api_benchmarks() {
  // Built without OSTREL_DAT_C_API_BENCH: nothing is registered, so no targets refer to these
  // benchmarks.
  return {};
}

}  // namespace ostrel_dat::bench

#endif
