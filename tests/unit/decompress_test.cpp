#include "ostrel_dat/decompress.hpp"

#include <catch2/catch.hpp>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "support/reference_expander.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using ostrel_dat::declared_size;
using ostrel_dat::decompress_lrs;
using ostrel_dat::decompress_lrs_into;
using ostrel_dat::give_back_reserve;
using ostrel_dat::expansion_bound;
using ostrel_dat::fixture::reference_expand;

Bytes from_hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == ' ') continue;
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    ++i;
  }
  return out;
}

void set_declared_size(Bytes& payload, std::uint32_t size) {
  for (int i = 0; i < 4; ++i)
    payload[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
}

// Builds token streams group by group. Copies pick their distance and length
// from the mode's mix, which includes distances past the start of the output
// and the end marker.
class StreamBuilder {
 public:
  explicit StreamBuilder(std::mt19937& rng) : rng_(rng) {}

  enum class Mode { Mixed, LongRuns, ShortPeriods, Wild };

  Bytes build(Mode mode, std::size_t groups) {
    Bytes payload(4, 0);
    std::size_t produced = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::uint8_t control = control_for(mode);
      payload.push_back(control);
      for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
        if ((control & bit) == 0) {
          payload.push_back(mode == Mode::Mixed ? static_cast<std::uint8_t>('a' + pick(26))
                                                : static_cast<std::uint8_t>(rng_()));
          ++produced;
          continue;
        }
        const std::size_t length = mode == Mode::LongRuns ? 17 : 2 + pick(16);
        const std::size_t distance = distance_for(mode, produced);
        payload.push_back(static_cast<std::uint8_t>(distance));
        payload.push_back(static_cast<std::uint8_t>(((distance >> 4) & 0xF0) | (length - 2)));
        produced += length;
      }
    }
    set_declared_size(payload, static_cast<std::uint32_t>(produced));
    return payload;
  }

 private:
  std::size_t pick(std::size_t n) { return rng_() % n; }

  std::uint8_t control_for(Mode mode) {
    switch (mode) {
      case Mode::LongRuns:
        return 0x7F;  // one literal, then seven copies
      case Mode::Mixed:
        return pick(4) == 0 ? 0 : static_cast<std::uint8_t>(rng_() & rng_());
      default:
        return static_cast<std::uint8_t>(rng_());
    }
  }

  std::size_t distance_for(Mode mode, std::size_t produced) {
    switch (mode) {
      case Mode::LongRuns:
        return 1;
      case Mode::ShortPeriods:
        return 1 + pick(20);  // below, within and above the widths copies move in
      case Mode::Mixed:
        if (produced == 0) return 1;
        return 1 + pick(std::min<std::size_t>(produced, 4095));
      case Mode::Wild:
        break;
    }
    switch (pick(5)) {
      case 0:
        return pick(40) == 0 ? 0 : 1;
      case 1:
        return 1 + pick(20);
      case 2:
        return produced + pick(40);  // around the start of the output
      default:
        return pick(4096);
    }
  }

  std::mt19937& rng_;
};

}  // namespace

TEST_CASE("decompress_lrs expands literals and copies and stops at malformed tokens",
          "[decompress]") {
  const auto [input, expected] = GENERATE(table<std::string, std::string>({
      // Overlapping copy: offset 2, length 3.
      {"05 00 00 00 20 61 62 02 01", "61 62 61 62 61"},
      // Offset 1, length 17, cut at the declared 10 bytes.
      {"0A 00 00 00 40 78 01 0F", "78 78 78 78 78 78 78 78 78 78"},
      // Offset beyond the output copies the first byte.
      {"06 00 00 00 20 61 62 05 02", "61 62 61 61 61 61"},
      // High nibble of b2 extends the offset to 257.
      {"04 00 00 00 40 61 01 10", "61 61 61"},
      // Offset 3 against 2 bytes: the copy reads the first byte, then, once
      // the output has grown past the offset, continues from length - offset.
      {"07 00 00 00 20 61 62 03 03", "61 62 61 61 62 61 61"},
      {"00 00 00 00 61 62 63", ""},
      {"03 00 01", "03 00 01"},
      {"", ""},
      // Zero offset stops; the last byte is never read.
      {"08 00 00 00 40 61 00 03 62", "61"},
      {"08 00 00 00 00 61 62", "61 62"},
      // Back-reference with only one of its two bytes.
      {"04 00 00 00 40 61 01", "61"},
      // The second control byte is the last input byte: a literal with no byte.
      {"09 00 00 00 00 61 62 63 64 65 66 67 68 00", "61 62 63 64 65 66 67 68"},
      // A back-reference into an empty output has nothing to copy.
      {"04 00 00 00 80 01 00", ""},
      // A full output stops before reading the next control byte.
      {"02 00 00 00 00 61 62 63", "61 62"},
      // Header only.
      {"05 00 00 00", ""},
  }));
  CAPTURE(input);
  CHECK(decompress_lrs(from_hex(input)) == from_hex(expected));
}

TEST_CASE("decompress_lrs reserves no more than the input can produce", "[decompress]") {
  // Declares 4 GiB - 1 bytes but holds one literal and one 17-byte copy.
  const Bytes tiny = from_hex("FF FF FF FF 40 61 01 0F");
  const Bytes out = decompress_lrs(tiny);
  CHECK(out == Bytes(18, 0x61));
  CHECK(out.capacity() <= 64);

  // The same holds for a longer stream of maximal copies.
  Bytes runs = from_hex("FF FF FF FF 7F 61");
  for (int i = 0; i < 7; ++i)
    runs.insert(runs.end(), {0x01, 0x0F});
  for (int g = 0; g < 1000; ++g) {
    runs.push_back(0xFF);
    for (int i = 0; i < 8; ++i)
      runs.insert(runs.end(), {0x01, 0x0F});
  }
  const Bytes long_out = decompress_lrs(runs);
  CHECK(long_out.size() == 1 + 17 * (7 + 8 * 1000));
  CHECK(long_out.capacity() <= 9 * runs.size());
}

TEST_CASE("An expansion that ends short gives its reserve back", "[decompress]") {
  // Declares 4 GiB - 1 bytes and 4 KiB of tokens, but its first token ends
  // the stream: the 34 KiB reserved are not kept with the empty result.
  Bytes payload = from_hex("FF FF FF FF 80 00 00");
  payload.resize(4096, 0);
  CHECK(decompress_lrs(payload).capacity() == 0);
  Bytes scratch;
  decompress_lrs_into(payload, scratch);  // a scratch buffer keeps it for the next file
  CHECK(scratch.empty());
  give_back_reserve(scratch);
  CHECK(scratch.capacity() == 0);
}

TEST_CASE("The expansion bound: 17 bytes per 2 token bytes, capped by the declared size",
          "[decompress]") {
  const auto [payload_size, declared, bound] =
      GENERATE(table<std::uint64_t, std::uint32_t, std::uint64_t>({
          {0, 0, 0},  // no declared size: returned as it is
          {3, 0, 3},
          {4, 100, 0},   // a size and no tokens
          {5, 100, 17},  // one token byte left counts as a whole copy
          {6, 100, 17},
          {7, 100, 34},
          {7, 20, 20},  // the declared size caps it
          {2004, 0xFFFFFFFF, 17000},
          {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
      }));
  CAPTURE(payload_size, declared);
  CHECK(expansion_bound(payload_size, declared) == bound);
  static_assert(expansion_bound(8, 1000) == 34);
}

TEST_CASE("decompress_lrs matches the byte-at-a-time expansion", "[decompress]") {
  std::mt19937 rng(0x05EEDu);
  StreamBuilder builder(rng);
  using Mode = StreamBuilder::Mode;

  auto check_same = [](const Bytes& payload) {
    const Bytes expected = reference_expand(payload);
    const Bytes actual = decompress_lrs(payload);
    const std::uint64_t bound = expansion_bound(payload.size(), declared_size(payload).value_or(0));
    if (actual != expected || actual.size() > bound) {
      FAIL_CHECK("mismatch on a payload of " << payload.size() << " bytes: got " << actual.size()
                                             << " bytes, expected " << expected.size()
                                             << ", at most " << bound);
      return false;
    }
    return true;
  };

  SECTION("structured streams with random, short and out-of-range distances") {
    for (int round = 0; round < 3000; ++round) {
      const auto mode = static_cast<Mode>(round % 4);
      Bytes payload = builder.build(mode, 1 + rng() % 80);
      // Declared sizes below, at and above what the stream produces, and huge.
      const auto produced = static_cast<std::uint32_t>(reference_expand(payload).size());
      switch (rng() % 4) {
        case 0:
          set_declared_size(payload, static_cast<std::uint32_t>(rng() % (produced + 1)));
          break;
        case 1:
          set_declared_size(payload, 0xFFFFFFFFu);
          break;
        case 2:
          payload.resize(4 + rng() % (payload.size() - 3));  // cut anywhere
          break;
        default:
          break;
      }
      if (!check_same(payload)) break;
    }
  }

  SECTION("every declared size and every truncation of a few streams") {
    for (const Mode mode : {Mode::Mixed, Mode::LongRuns, Mode::ShortPeriods, Mode::Wild}) {
      Bytes payload = builder.build(mode, 12);
      const std::size_t produced = reference_expand(payload).size();
      for (std::uint32_t size = 0; size <= produced + 2; ++size) {
        set_declared_size(payload, size);
        if (!check_same(payload)) return;
      }
      set_declared_size(payload, 0xFFFFFFFFu);
      for (std::size_t cut = 0; cut <= payload.size(); ++cut) {
        if (!check_same(Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(cut))))
          return;
      }
    }
  }

  SECTION("random bytes") {
    for (int round = 0; round < 3000; ++round) {
      Bytes payload(rng() % 200);
      for (auto& b : payload)
        b = static_cast<std::uint8_t>(rng());
      if (payload.size() >= 4 && round % 2 == 0) {
        set_declared_size(payload, static_cast<std::uint32_t>(rng() % 1024));
      }
      if (!check_same(payload)) break;
    }
  }
}
