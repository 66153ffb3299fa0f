// The machinery under the engines, tested directly: the byte budget that
// parallel engines share, and the chains that several entries share.
#include <catch2/catch.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ostrel_dat/ops/expansion_budget.hpp"
#include "ostrel_dat/ops/shared_chains.hpp"
#include "support/fixture.hpp"

namespace ostrel_dat::ops {

TEST_CASE("ostrel_dat_ops: the expansion budget bounds the bytes in flight, one lease always") {
  constexpr std::uint64_t kBudget = 100;
  constexpr std::uint64_t kLarge = 250;
  ExpansionBudget budget(kBudget);
  std::atomic<std::uint64_t> most{0};
  std::atomic<int> alone_violations{0};
  std::atomic<int> large_granted{0};
  auto work = [&](unsigned seed) {
    for (unsigned i = 0; i < 300; ++i) {
      const std::uint64_t cost = (i + seed) % 7 == 0 ? kLarge : 10 + (i * 13 + seed) % 40;
      const auto lease = budget.acquire(cost);
      const std::uint64_t now = budget.in_flight();
      for (std::uint64_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      // A cost beyond the budget is granted only with nothing beside it.
      if (cost > kBudget && now != cost) ++alone_violations;
      if (cost == kLarge) ++large_granted;
      std::this_thread::yield();
    }
  };
  {
    std::vector<std::jthread> workers;
    for (unsigned t = 0; t < 8; ++t)
      workers.emplace_back(work, t);
  }
  CHECK(most.load() <= kLarge);
  CHECK(alone_violations.load() == 0);
  CHECK(large_granted.load() > 0);
  CHECK(budget.in_flight() == 0);
}

TEST_CASE("ostrel_dat_ops: the expansion budget serves requests in the order they came") {
  using std::chrono::milliseconds;
  // 60 of 100 bytes are held throughout. A first request (if any) queues,
  // waiting for good or giving up after `first_patience`; then a second
  // asks, and is or is not granted within its patience. The patience of a
  // request that must not be granted only bounds the test.
  struct Row {
    const char* name;
    std::uint64_t first;  // 0 for none
    std::optional<milliseconds> first_patience;
    std::uint64_t second;
    milliseconds second_patience;
    bool second_granted;
  };
  const Row row = GENERATE(values<Row>({
      {"a request that fits and finds no line is served", 0, std::nullopt, 30, milliseconds(0),
       true},
      {"a small request is not served ahead of a larger one that came first", 50, std::nullopt,
       30, milliseconds(200), false},
      {"a request moves up when the one ahead of it gives up", 50, milliseconds(300), 30,
       milliseconds(20000), true},
      {"a request beyond what is left waits for the bytes in flight", 0, std::nullopt, 50,
       milliseconds(50), false},
  }));
  INFO(row.name);
  ExpansionBudget budget(100);
  std::optional<ExpansionBudget::Lease> held = budget.acquire(60);
  std::future<bool> first;
  if (row.first > 0) {
    first = std::async(std::launch::async, [&] {
      if (row.first_patience) return budget.try_acquire_for(row.first, *row.first_patience).has_value();
      const auto lease = budget.acquire(row.first);
      return true;
    });
    while (budget.waiting() == 0)
      std::this_thread::yield();
  }
  const bool granted = budget.try_acquire_for(row.second, row.second_patience).has_value();
  CHECK(granted == row.second_granted);
  held.reset();  // lets a first request that waits for good through
  if (first.valid()) CHECK(first.get() == !row.first_patience.has_value());
  CHECK(budget.waiting() == 0);
  CHECK(budget.in_flight() == 0);
}

TEST_CASE("ostrel_dat_ops: a chain that several entries share is made once for all of them") {
  // Entries 0x06000000.. point, five of them at chain A, two at chain B
  // (the same offset and size under other flags make a third chain), and
  // one at a chain of its own.
  fixture::ArchiveImage image;
  const std::uint32_t a = image.append_chain(std::vector<std::uint8_t>(100, 'a'));
  const std::uint32_t b = image.append_chain(std::vector<std::uint8_t>(50, 'b'));
  fixture::NodeSpec leaf;
  auto add = [&](std::uint32_t offset, std::uint32_t size, std::uint32_t flags) {
    const auto id = 0x06000000U + static_cast<std::uint32_t>(leaf.entries.size());
    leaf.entries.push_back({.bit_flags = flags, .id = id, .offset = offset, .size = size});
  };
  for (int i = 0; i < 5; ++i)
    add(a, 100, 0);
  add(b, 50, 0);
  add(b, 50, 0);
  add(b, 50, 0x100);
  add(b, 40, 0);
  image.header().root_offset = image.append_node(leaf);
  const auto bytes = image.bytes();
  auto db = DatDatabase::open_memory(std::span<const std::uint8_t>(bytes));
  REQUIRE(db);
  std::vector<std::uint32_t> ids;
  for (const DatFileEntry& e : leaf.entries)
    ids.push_back(e.id);

  // Each value made names its chain; `made` lists every making.
  struct Made {
    ChainKey key;
    std::uint64_t bytes = 0;
  };
  const std::uint64_t keep = GENERATE(std::uint64_t{1000}, std::uint64_t{0});
  CAPTURE(keep);
  SharedChains<Made> chains(*db, ids, [](const Made& m) { return m.bytes; }, keep);
  std::mutex mutex;
  std::vector<ChainKey> made;
  std::atomic<int> wrong_values{0};  // Catch's assertions are not for threads
  {
    std::vector<std::jthread> readers;
    for (unsigned t = 0; t < 4; ++t) {
      readers.emplace_back([&, t] {
        for (std::size_t i = t; i < ids.size(); i += 4) {
          const DatFileEntry& entry = db->files().at(ids[i]);
          const auto value = chains.get(entry, [&] {
            {
              const std::lock_guard lock(mutex);
              made.push_back(chain_key(entry));
            }
            std::this_thread::yield();
            return Made{chain_key(entry), entry.size};
          });
          if (!(value->key == chain_key(entry))) ++wrong_values;
        }
      });
    }
  }
  CHECK(wrong_values == 0);
  // Four threads, nine entries, four chains: with room to keep values, each
  // chain is made once; without, a chain is made again only for a reader
  // that comes after its value was made and handed out.
  if (keep > 0) {
    CHECK(made.size() == 4);
  } else {
    CHECK(made.size() >= 4);
    CHECK(made.size() <= ids.size());
  }
}

TEST_CASE("ostrel_dat_ops: every reader of a shared chain gets the exception its making threw") {
  fixture::ArchiveImage image;
  const std::uint32_t a = image.append_chain(std::vector<std::uint8_t>(10, 'a'));
  fixture::NodeSpec leaf;
  for (std::uint32_t i = 0; i < 3; ++i)
    leaf.entries.push_back({.id = 0x06000000U + i, .offset = a, .size = 10});
  image.header().root_offset = image.append_node(leaf);
  const auto bytes = image.bytes();
  auto db = DatDatabase::open_memory(std::span<const std::uint8_t>(bytes));
  REQUIRE(db);
  const std::vector<std::uint32_t> ids{0x06000000, 0x06000001, 0x06000002};
  SharedChains<int> chains(*db, ids, [](int) { return std::uint64_t{0}; });
  int made = 0;
  for (std::uint32_t id : ids) {
    CHECK_THROWS_WITH(chains.get(db->files().at(id),
                                 [&]() -> int {
                                   ++made;
                                   throw std::runtime_error("no memory");
                                 }),
                      "no memory");
  }
  CHECK(made == 1);
}

}  // namespace ostrel_dat::ops
