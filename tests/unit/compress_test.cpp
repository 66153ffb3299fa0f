#include "ostrel_dat/compress.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <catch2/catch.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "ostrel_dat/decompress.hpp"
#include "support/reference_expander.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ostrel_dat::compress_lrs;
using ostrel_dat::CompressionLevel;
using ostrel_dat::Compressor;

constexpr CompressionLevel kLevels[] = {CompressionLevel::Fast, CompressionLevel::Best};

// Inputs of a given length and character. Each kind is a function of the
// length and a seed, so a failure names its input fully.
struct Kind {
  const char* name;
  std::function<Bytes(std::size_t, std::uint32_t)> make;
};

Bytes random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(rng());
  return out;
}

// Runs of one byte, of random lengths up to `longest`.
Bytes runs(std::size_t size, std::uint32_t seed, std::size_t longest) {
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const auto byte = static_cast<std::uint8_t>(rng() % 4);
    out.insert(out.end(), std::min<std::size_t>(1 + rng() % longest, size - out.size()), byte);
  }
  return out;
}

// A random pattern of `period` bytes, repeated; every 997th byte is changed,
// so that matches end and start again.
Bytes periodic(std::size_t size, std::uint32_t seed, std::size_t period) {
  const Bytes pattern = random_bytes(period, seed);
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<std::uint8_t>(pattern[i % period] + (i % 997 == 996 ? 1 : 0));
  return out;
}

// Words from a small vocabulary, stored as UTF-16 like the texts of string
// tables: many short repeats at all distances.
Bytes text_like(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"the ",  "of ",      "sword ",  "shield ", "a ",
                                       "gold ", "Quest: ",  "return ", "to ",     "and ",
                                       "you ",  "village ", "%s ",     "level ",  "\n"};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    for (const char* c = kWords[rng() % std::size(kWords)]; *c != '\0'; ++c)
      out.insert(out.end(), {static_cast<std::uint8_t>(*c), 0});
  }
  out.resize(size);
  return out;
}

std::vector<Kind> kinds() {
  std::vector<Kind> all = {
      {"random", random_bytes},
      {"text", text_like},
      {"short runs", [](std::size_t n, std::uint32_t s) { return runs(n, s, 40); }},
      {"one byte", [](std::size_t n, std::uint32_t) { return Bytes(n, 0x5A); }},
  };
  for (std::size_t period = 2; period <= 20; ++period) {
    all.push_back(
        {"period", [period](std::size_t n, std::uint32_t s) { return periodic(n, s, period); }});
  }
  return all;
}

// The literals and copies of a payload the strict expander accepts.
struct TokenCounts {
  std::uint64_t literals = 0;
  std::uint64_t copies = 0;
  std::uint64_t bits() const { return 9 * literals + 17 * copies; }
};

TokenCounts count_tokens(const Bytes& payload) {
  const std::size_t size = ostrel_dat::declared_size(payload).value();
  TokenCounts counts;
  std::size_t pos = 4;
  std::size_t produced = 0;
  unsigned control = 0;
  unsigned bit = 0;
  while (produced < size) {
    if (bit == 0) {
      control = payload.at(pos++);
      bit = 0x80;
    }
    if ((control & bit) != 0) {
      produced += (payload.at(pos + 1) & 0x0FU) + 2;
      pos += 2;
      ++counts.copies;
    } else {
      ++produced;
      ++pos;
      ++counts.literals;
    }
    bit >>= 1;
  }
  return counts;
}

// Compresses `data` at both levels and checks what an encoder must hold to:
// the payload expands to exactly the data under the strict reading (no copy
// before the start, past the declared size or of distance 0, nothing left
// over), through decompress_lrs too; and Best never takes more bits than Fast.
// Returns Best's tokens.
TokenCounts check_round_trip(const Bytes& data) {
  TokenCounts counts[2];
  for (const CompressionLevel level : kLevels) {
    CAPTURE(ostrel_dat::to_string(level));
    const Bytes payload = compress_lrs(data, level).value();
    const auto strict = ostrel_dat::fixture::reference_expand_strict(payload);
    REQUIRE(strict.has_value());
    REQUIRE(*strict == data);
    REQUIRE(ostrel_dat::decompress_lrs(payload) == data);
    REQUIRE(payload.size() <= 4 + data.size() + (data.size() + 7) / 8);
    counts[level == CompressionLevel::Best] = count_tokens(payload);
  }
  REQUIRE(counts[1].bits() <= counts[0].bits());
  return counts[1];
}

// The fewest bits of any parse, trying every distance and length at every
// position: no longest-match search, just the format's definition of a copy.
std::uint64_t fewest_bits(const Bytes& data) {
  const std::size_t n = data.size();
  std::vector<std::uint64_t> from(n + 1, 0);  // the fewest bits for data[pos, n)
  for (std::size_t pos = n; pos-- > 0;) {
    std::uint64_t best = 9 + from[pos + 1];
    for (std::size_t distance = 1; distance <= std::min<std::size_t>(pos, 4095); ++distance) {
      for (std::size_t length = 1; length <= std::min<std::size_t>(17, n - pos); ++length) {
        if (data[pos + length - 1] != data[pos + length - 1 - distance]) break;
        if (length >= 2) best = std::min(best, 17 + from[pos + length]);
      }
    }
    from[pos] = best;
  }
  return from[0];
}

std::uint64_t best_bits(const Bytes& data) {
  return count_tokens(compress_lrs(data, CompressionLevel::Best).value()).bits();
}

}  // namespace

TEST_CASE("compress_lrs round trips every length up to 300, every kind of input, both levels",
          "[compress]") {
  const std::vector<Kind> all = kinds();
  for (const Kind& kind : all) {
    for (std::size_t size = 0; size <= 300; ++size) {
      CAPTURE(kind.name, size);
      check_round_trip(kind.make(size, static_cast<std::uint32_t>(size)));
    }
  }
}

TEST_CASE("compress_lrs round trips a spread of lengths up to 64 KiB", "[compress]") {
  std::vector<Kind> all = kinds();
  all.push_back({"long runs", [](std::size_t n, std::uint32_t s) { return runs(n, s, 5000); }});
  // Periods at the edge of the window: a copy reaches 4095 bytes back.
  for (const std::size_t period : {4094U, 4095U, 4096U, 4097U}) {
    all.push_back({"period near the window",
                   [period](std::size_t n, std::uint32_t s) { return periodic(n, s, period); }});
  }
  const std::size_t sizes[] = {301, 777, 4095, 4096, 4097, 4113, 8191, 8193, 20000, 65535, 65536};
  std::size_t turn = 0;
  for (const Kind& kind : all) {
    // Every kind at the window's edges and at 64 KiB, the others in turn.
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      const std::size_t size = sizes[i];
      if (size != 4096 && size != 65536 && (turn++ % 3) != 0) continue;
      CAPTURE(kind.name, size);
      check_round_trip(kind.make(size, static_cast<std::uint32_t>(size)));
    }
  }
}

TEST_CASE("Best is optimal: no parse takes fewer bits", "[compress]") {
  SECTION("every string of a and b up to 10 bytes") {
    for (std::size_t size = 1; size <= 10; ++size) {
      for (std::uint32_t bits = 0; bits < (1U << size); ++bits) {
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i)
          data[i] = (bits >> i & 1) != 0 ? 'b' : 'a';
        CAPTURE(std::string(data.begin(), data.end()));
        REQUIRE(best_bits(data) == fewest_bits(data));
      }
    }
  }
  SECTION("random strings of three letters up to 12 bytes") {
    std::mt19937 rng(12);
    for (int round = 0; round < 2000; ++round) {
      Bytes data(1 + rng() % 12);
      for (auto& b : data)
        b = static_cast<std::uint8_t>('a' + rng() % 3);
      CAPTURE(std::string(data.begin(), data.end()));
      REQUIRE(best_bits(data) == fewest_bits(data));
    }
  }
  SECTION("longer inputs, with matches at the window's far end") {
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"text", text_like(9000, 1)},
        {"period 4095", periodic(9000, 2, 4095)},
        {"period 4096", periodic(9000, 3, 4096)},
        {"short runs", runs(1500, 4, 40)},
        {"two letters",
         [] {
           std::mt19937 rng(5);
           Bytes b(5000);
           for (auto& x : b)
             x = static_cast<std::uint8_t>(rng() & 1);
           return b;
         }()},
    };
    for (const auto& [name, data] : inputs) {
      CAPTURE(name);
      REQUIRE(best_bits(data) == fewest_bits(data));
    }
  }
}

TEST_CASE("Best finds matches across the spans its match finder works in", "[compress]") {
  // The finder sorts at most 2^18 - 4095 positions at a time, with the
  // window before them: repeats of a 3000-byte block of random bytes, each
  // slightly changed, straddle the span boundaries. Every byte after the
  // first block is within reach of a copy.
  const Bytes block = random_bytes(3000, 7);
  Bytes data;
  for (std::uint32_t i = 0; data.size() < 600'000; ++i) {
    data.insert(data.end(), block.begin(), block.end());
    data[data.size() - 1 - i % 3000] ^= 0x55;
  }
  const TokenCounts best = check_round_trip(data);
  // Each block after the first: 3000 bytes in copies of 17, plus a little
  // around the changed byte.
  CHECK(best.literals < 3000 + 200 * 4);
  CHECK(best.copies < data.size() / 17 + 200 * 4);
}

TEST_CASE("A Compressor gives compress_lrs's bytes whatever it compressed before", "[compress]") {
  // Sizes up and down, so that tables grow and are reused smaller, and
  // kinds in turn, so that entries left by one input would match the next.
  const std::vector<Kind> all = kinds();
  Compressor compressor;
  Bytes out(7, 0xEE);  // replaced, not appended to
  std::mt19937 rng(3);
  for (int round = 0; round < 60; ++round) {
    const std::size_t size = round % 10 == 9 ? 70'000 : rng() % 3000;
    const Kind& kind = all[rng() % all.size()];
    const Bytes data = kind.make(size, static_cast<std::uint32_t>(rng()));
    for (const CompressionLevel level : kLevels) {
      CAPTURE(round, kind.name, size, ostrel_dat::to_string(level));
      REQUIRE(compressor.compress_into(data, level, out).has_value());
      REQUIRE(out == compress_lrs(data, level).value());
    }
  }
}

TEST_CASE("compress_lrs refuses 4 GiB, which a payload cannot declare", "[compress]") {
  // Address space for 4 GiB, never touched: the size alone is refused.
  constexpr std::size_t kSize = std::size_t{1} << 32;
  void* const area =
      ::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  REQUIRE(area != MAP_FAILED);
  const std::span<const std::uint8_t> huge(static_cast<const std::uint8_t*>(area), kSize);
  for (const CompressionLevel level : kLevels) {
    const auto refused = compress_lrs(huge, level);
    REQUIRE_FALSE(refused.has_value());
    CHECK(refused.error().kind() == ostrel_dat::DatErrorKind::Other);
    Bytes out = {1, 2, 3};
    CHECK_FALSE(Compressor().compress_into(huge, level, out).has_value());
    CHECK(out.empty());
  }
  ::munmap(area, kSize);
}

TEST_CASE("Compression levels by name", "[compress]") {
  CHECK(ostrel_dat::parse_compression_level("fast") == CompressionLevel::Fast);
  CHECK(ostrel_dat::parse_compression_level("default") == CompressionLevel::Fast);
  CHECK(ostrel_dat::parse_compression_level("best") == CompressionLevel::Best);
  CHECK_FALSE(ostrel_dat::parse_compression_level("Best").has_value());
  CHECK_FALSE(ostrel_dat::parse_compression_level("").has_value());
  CHECK(ostrel_dat::to_string(CompressionLevel::Fast) == "fast");
  CHECK(ostrel_dat::to_string(CompressionLevel::Best) == "best");
}
