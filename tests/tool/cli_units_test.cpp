// The tool's own building blocks, tested directly: identifiers as the
// command line writes them, and the byte budget that parallel commands share.
#include <catch2/catch.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "expansion_budget.hpp"
#include "file_id.hpp"

namespace ostrel_dat::cli {

TEST_CASE("ostrel-dat tool: identifiers are hexadecimal, decimal only after #") {
  auto [text, expected] = GENERATE(table<std::string, std::optional<std::uint32_t>>({
      {"2300000A", 0x2300000A},
      {"0x2300000A", 0x2300000A},
      {"0X2300000a", 0x2300000A},
      {"a", 0xA},
      {"10", 0x10},
      {"FFFFFFFF", 0xFFFFFFFF},
      {"#587202570", 0x2300000A},
      {"#4294967295", 0xFFFFFFFF},
      {"100000000", std::nullopt},
      {"#4294967296", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"#", std::nullopt},
      {"#0x10", std::nullopt},
      {"#1A", std::nullopt},
      {"-5", std::nullopt},
      {"0x-5", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"0x0x5", std::nullopt},
      {"2300000G", std::nullopt},
  }));
  CAPTURE(text);
  CHECK(parse_file_id(text) == expected);
}

TEST_CASE("ostrel-dat tool: the expansion budget bounds the bytes in flight, one lease always") {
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

TEST_CASE("ostrel-dat tool: the expansion budget serves requests in the order they came") {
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

}  // namespace ostrel_dat::cli
