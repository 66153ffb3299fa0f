// Opening archives of 10k and 100k entries: the header and the whole
// directory walk into the file index. Rates are entries per second.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "benchmarks.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "support/fixture.hpp"

namespace ostrel_dat::bench {
namespace {

// Files are empty (one block each): opening reads only the directory, whose
// size depends on the number of entries alone.
const fixture::TempFile& archive(std::size_t entries) {
  static std::map<std::size_t, std::unique_ptr<fixture::TempFile>> archives;
  auto& slot = archives[entries];
  if (!slot) {
    fixture::ArchiveSpec spec;
    for (std::size_t i = 0; i < entries; ++i) {
      fixture::FileSpec file;
      file.id = 0x06000000U + static_cast<std::uint32_t>(i) * 13U;
      spec.files.push_back(std::move(file));
    }
    slot = std::make_unique<fixture::TempFile>(fixture::build_archive(spec).bytes);
  }
  return *slot;
}

void open_archive(benchmark::State& state, std::size_t entries, ReadMethod method) {
  const auto& file = archive(entries);
  for (auto _ : state) {
    auto db = DatDatabase::open(file.path(), {.read_method = method});
    if (!db || db->files().size() != entries) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(db);
  }
  set_items(state, entries);
}

}  // namespace

std::vector<Target> register_open_benchmarks() {
  std::vector<Target> targets;
  for (std::size_t entries : {10000U, 100000U}) {
    for (auto [method, m] : {std::pair{ReadMethod::PositionedReads, "positioned"},
                             std::pair{ReadMethod::MemoryMap, "mapped"}}) {
      const std::string k = std::to_string(entries / 1000) + "k";
      const std::string name = "open/" + k + "/" + m;
      benchmark::RegisterBenchmark(name.c_str(), open_archive, entries, method);
      targets.push_back({"open, " + k + " entries, " + m, name, "", 2e6});
    }
  }
  return targets;
}

}  // namespace ostrel_dat::bench
