// The tool's own building blocks, tested directly: identifiers as the
// command line writes them, and the byte budget that parallel commands share.
#include <catch2/catch.hpp>
#include <atomic>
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

}  // namespace ostrel_dat::cli
