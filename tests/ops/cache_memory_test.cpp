// What the expanded-file cache holds for files whose expansion reserves far
// more than it yields: never more than its bound, however many such files
// are read. Measured as live heap bytes (the sanitizers' hooks) rather than
// RSS, which the sanitizers' quarantine inflates.
#include <catch2/catch.hpp>
#include <cstdint>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/ops/expanded_file_cache.hpp"
#include "support/heap_meter.hpp"
#include "support/short_expansion_archive.hpp"

namespace ostrel_dat::ops {

TEST_CASE("The expanded file cache holds no more than its bound when expansions end short",
          "[cache]") {
  if (!fixture::HeapMeter::available()) {
    WARN("this build has no allocator hooks to count with");
    return;
  }
  const auto archive = fixture::short_expansion_archive();
  auto db = DatDatabase::open_memory(std::span<const std::uint8_t>(archive.bytes));
  REQUIRE(db);
  constexpr std::uint64_t kBound = 16ULL << 20;
  ExpandedFileCache cache(kBound);
  CHECK(db->get_file(archive.ids.front())->capacity() == 0);

  fixture::HeapMeter::start();
  std::int64_t held = 0;
  {
    for (const std::uint32_t id : archive.ids) {
      auto bytes = cache.get({id, false}, [&] { return db->get_file(id); });
      REQUIRE(bytes);
      CHECK((*bytes)->empty());
      CHECK((*bytes)->capacity() == 0);
    }
    CHECK(cache.bytes_kept() <= kBound);
    held = static_cast<std::int64_t>(cache.bytes_kept());
  }
  const auto reading = fixture::HeapMeter::stop();
  // One expansion's reserve at a time, plus the cache's bound.
  CHECK(reading.peak_bytes < static_cast<std::int64_t>(kBound + (64ULL << 20)));
  CHECK(held < static_cast<std::int64_t>(kBound));
}

}  // namespace ostrel_dat::ops
