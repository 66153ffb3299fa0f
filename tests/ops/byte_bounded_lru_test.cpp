// The byte-bounded map under the engines' and the mount's caches: what it
// evicts, in which order, and what it refuses to keep.
#include <catch2/catch.hpp>

#include <memory>

#include "ostrel_dat/ops/byte_bounded_lru.hpp"

using ostrel_dat::ops::ByteBoundedLru;

TEST_CASE("A byte-bounded map evicts the least recently used until a value fits", "[lru]") {
  ByteBoundedLru<int, std::shared_ptr<const int>> lru(100);
  const auto value = [](int v) { return std::make_shared<const int>(v); };
  CHECK(lru.keep(1, value(10), 40));
  CHECK(lru.keep(2, value(20), 40));
  CHECK(lru.find(1) != nullptr);  // 1 is now the most recently used: 2 goes first
  CHECK(lru.keep(3, value(30), 40));
  CHECK(lru.find(2) == nullptr);
  CHECK(**lru.find(1) == 10);
  CHECK(**lru.find(3) == 30);
  CHECK(lru.bytes_kept() == 80);

  CHECK_FALSE(lru.keep(3, value(31), 10));  // a key already kept keeps its value
  CHECK(**lru.find(3) == 30);
  CHECK_FALSE(lru.keep(4, value(40), 101));  // larger than everything: nothing evicted
  CHECK(lru.bytes_kept() == 80);

  // One value as large as the whole capacity pushes out everything else.
  CHECK(lru.keep(5, value(50), 100));
  CHECK(lru.find(1) == nullptr);
  CHECK(lru.find(3) == nullptr);
  CHECK(lru.bytes_kept() == 100);
  CHECK(lru.keep(6, value(60), 0));  // a value that costs nothing fits beside it
  CHECK(lru.bytes_kept() == 100);
}
