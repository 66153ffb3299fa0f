// The read system calls this process makes, as the kernel counts them, for
// tests that hold a reader to the number of reads it promises.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace ostrel_dat::fixture {

struct ReadCount {
  std::uint64_t calls = 0;
  std::uint64_t bytes = 0;
};

// The counts so far; nullopt where the system does not keep them.
std::optional<ReadCount> read_count();

// The reads `work` makes, less those of counting them; nullopt where the
// system does not count. The process must read nothing else meanwhile.
template <typename Work>
std::optional<ReadCount> reads_of(Work&& work) {
  const auto start = read_count();
  const auto before = read_count();
  std::forward<Work>(work)();
  const auto after = read_count();
  if (!start || !before || !after) return std::nullopt;
  const std::uint64_t counting = before->calls - start->calls;
  return ReadCount{after->calls - before->calls - counting,
                   after->bytes - before->bytes - (before->bytes - start->bytes)};
}

}  // namespace ostrel_dat::fixture
