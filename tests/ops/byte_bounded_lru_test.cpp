// The byte-bounded map under the engines' and the mount's caches: what it
// evicts, in which order, and what it refuses to keep.
#include <catch2/catch.hpp>

#include <memory>

#include "ostrel_dat/ops/byte_bounded_lru.hpp"

using ostrel_dat::ops::ByteBoundedLru;

TEST_CASE("A byte-bounded map evicts the least recently used until a value fits", "[lru]") {
  // Each value kept costs its bytes plus a fixed cost for its entry.
  constexpr std::uint64_t e = ostrel_dat::ops::kLruEntryCost;
  ByteBoundedLru<int, std::shared_ptr<const int>> lru(100 + 2 * e);
  const auto value = [](int v) { return std::make_shared<const int>(v); };
  CHECK(lru.keep(1, value(10), 40));
  CHECK(lru.keep(2, value(20), 40));
  CHECK(lru.find(1) != nullptr);  // 1 is now the most recently used: 2 goes first
  CHECK(lru.keep(3, value(30), 40));
  CHECK(lru.find(2) == nullptr);
  CHECK(**lru.find(1) == 10);
  CHECK(**lru.find(3) == 30);
  CHECK(lru.bytes_kept() == 80 + 2 * e);

  CHECK_FALSE(lru.keep(3, value(31), 10));  // a key already kept keeps its value
  CHECK(**lru.find(3) == 30);
  CHECK_FALSE(lru.keep(4, value(40), 101 + e));  // larger than everything: nothing evicted
  CHECK(lru.bytes_kept() == 80 + 2 * e);

  // One value as large as the whole capacity pushes out everything else.
  CHECK(lru.keep(5, value(50), 100 + e));
  CHECK(lru.find(1) == nullptr);
  CHECK(lru.find(3) == nullptr);
  CHECK(lru.bytes_kept() == 100 + 2 * e);
  CHECK(lru.size() == 1);
}

TEST_CASE("A byte-bounded map counts empty values, so no number of them is free", "[lru]") {
  constexpr std::uint64_t e = ostrel_dat::ops::kLruEntryCost;
  ByteBoundedLru<int, std::shared_ptr<const int>> lru(10 * e);
  for (int key = 0; key < 1000; ++key)
    CHECK(lru.keep(key, nullptr, 0));
  CHECK(lru.size() == 10);
  CHECK(lru.bytes_kept() == 10 * e);
  CHECK(lru.find(989) == nullptr);
  CHECK(lru.find(999) != nullptr);

  ByteBoundedLru<int, std::shared_ptr<const int>> tiny(e - 1);
  CHECK_FALSE(tiny.keep(1, nullptr, 0));  // not even one entry fits
  CHECK(tiny.bytes_kept() == 0);
}
