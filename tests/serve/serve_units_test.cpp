// The viewer's parts that stand apart from HTTP: reading a Range header,
// judging the address to listen on, explaining a pattern that is no regular
// expression, and the cache of expanded files (shared with other front
// ends).
#include <atomic>
#include <catch2/catch.hpp>
#include <latch>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "byte_range.hpp"
#include "ostrel_dat/ops/expanded_file_cache.hpp"
#include "ostrel_dat/ops/text_search.hpp"
#include "pattern_error.hpp"
#include "serve_guard.hpp"

namespace {

using namespace ostrel_dat;
using namespace ostrel_dat::cli;
using ostrel_dat::ops::ExpandedFileCache;

// Renders an answer as short text for the table: "whole", "416 " plus the refusal's reason, or
// "first+length". For example, bytes=90- on 100 bytes yields ByteRange{90, 10} and so "90+10".
std::string shown(const RangeAnswer& answer) {
  if (std::holds_alternative<WholeBody>(answer)) return "whole";
  if (const auto* refused = std::get_if<RangeRefused>(&answer)) {
    return "416 " + std::string(refused->reason);
  }
  const ByteRange& range = std::get<ByteRange>(answer);
  return std::to_string(range.first) + "+" + std::to_string(range.length);
}

}  // namespace

// read_range takes the header's value and the body's size. An empty value means no Range header,
// which gives the whole body.
TEST_CASE("A Range header becomes one slice inside the body, or a refusal", "[serve]") {
  struct Row {
    const char* header;
    std::uint64_t size;
    const char* expected;
  };
  // Spaces and the unit's case do not matter. A suffix longer than the body is cut to the whole
  // body. A zero-size body refuses every range, since no byte exists. Any comma, even a trailing
  // one, counts as more than one range. Numbers must be plain decimal digits with no sign or
  // prefix.
  const Row rows[] = {
      {"", 100, "whole"},
      {"bytes=0-9", 100, "0+10"},
      {"bytes=90-", 100, "90+10"},
      {"bytes=90-1000", 100, "90+10"},  // an end past the body is cut
      {"bytes=99-99", 100, "99+1"},
      {"bytes=0-18446744073709551615", 100, "0+100"},
      {"bytes=0-99999999999999999999999", 100, "0+100"},  // beyond 64 bits
      {"bytes=-10", 100, "90+10"},
      {"bytes=-1000", 100, "0+100"},
      {" BYTES = 5-6 ", 100, "5+2"},
      {"pages=0-1", 100, "whole"},  // another unit is ignored, as HTTP says
      {"bytes=100-", 100, "416 range outside the content"},
      {"bytes=100-200", 100, "416 range outside the content"},
      {"bytes=99999999999999999999999-", 100, "416 range outside the content"},
      {"bytes=0-0", 0, "416 range outside the content"},
      {"bytes=-5", 0, "416 range outside the content"},
      {"bytes=-0", 100, "416 range outside the content"},
      {"bytes=10-5", 100, "416 range ends before it starts"},
      {"bytes=0-1,5-6", 100, "416 one range per request"},
      {"bytes=0-10,5-6", 100, "416 one range per request"},
      {"bytes=0-1,", 100, "416 one range per request"},
      {"bytes", 100, "416 malformed Range header"},
      {"bytes=", 100, "416 malformed Range header"},
      {"bytes=-", 100, "416 malformed Range header"},
      {"bytes=5", 100, "416 malformed Range header"},
      {"bytes=a-b", 100, "416 malformed Range header"},
      {"bytes=+1-2", 100, "416 malformed Range header"},
      {"bytes=1--2", 100, "416 malformed Range header"},
      {"bytes=0x10-20", 100, "416 malformed Range header"},
  };
  for (const Row& row : rows) {
    INFO("'" << row.header << "' on " << row.size << " bytes");
    const RangeAnswer answer = read_range(row.header, row.size);
    CHECK(shown(answer) == row.expected);
    // Beyond the table, every slice handed out must be non-empty and lie wholly inside the body.
    if (const auto* range = std::get_if<ByteRange>(&answer)) {
      CHECK(range->length > 0);
      CHECK(range->first + range->length <= row.size);
    }
  }
}

// parse_bind_address accepts only numeric IPv4 or IPv6 text. It returns its canonical spelling and
// whether it binds loopback or every interface; names, ports and brackets yield nothing.
TEST_CASE("An address to listen on is judged by what it binds, however it is written",
          "[serve]") {
  struct Row {
    const char* text;
    const char* canonical;  // nullptr: not an address
    bool loopback;
    bool wildcard;
  };
  const Row rows[] = {
      {"127.0.0.1", "127.0.0.1", true, false},
      {"127.1.2.3", "127.1.2.3", true, false},
      {"::1", "::1", true, false},
      {"0:0:0:0:0:0:0:1", "::1", true, false},
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1", true, false},
      {"0.0.0.0", "0.0.0.0", false, true},
      {"::", "::", false, true},
      {"0:0:0:0:0:0:0:0", "::", false, true},
      {"::ffff:0.0.0.0", "::ffff:0.0.0.0", false, true},
      {"::FFFF:0:0", "::ffff:0.0.0.0", false, true},
      {"10.0.0.1", "10.0.0.1", false, false},
      {"::ffff:10.0.0.1", "::ffff:10.0.0.1", false, false},
      {"::2", "::2", false, false},
      {"::127.0.0.1", "::127.0.0.1", false, false},  // compatible, not mapped: no loopback
      {"localhost", nullptr, false, false},
      {"127.0.0.1:80", nullptr, false, false},
      {"[::1]", nullptr, false, false},
  };
  for (const Row& row : rows) {
    INFO(row.text);
    const auto address = parse_bind_address(row.text);
    if (row.canonical == nullptr) {
      CHECK_FALSE(address);
      continue;
    }
    REQUIRE(address);
    CHECK(address->text == row.canonical);
    CHECK(address->loopback == row.loopback);
    CHECK(address->wildcard == row.wildcard);
  }
}

// Compiles each broken pattern through the search and turns the compile error into the sentence
// the viewer shows.
TEST_CASE("A pattern that is no regular expression is explained in words", "[serve]") {
  struct Row {
    const char* pattern;
    const char* explained;
  };
  const Row rows[] = {
      {"(a", "not a valid regular expression: a ( is never closed (at \"(a\")"},
      {"a)", "not a valid regular expression: a ) closes nothing (at \"a)\")"},
      {"[a", "not a valid regular expression: a [ is never closed (at \"[a\")"},
      {"*", "not a valid regular expression: *, + or ? follows nothing it could repeat (at \"*\")"},
      {"a**", "not a valid regular expression: two repetitions follow each other (at \"**\")"},
      {"a\\", "not a valid regular expression: the pattern ends in a single \\"},
  };
  for (const Row& row : rows) {
    INFO(row.pattern);
    ops::SearchOptions options;
    options.pattern = row.pattern;
    const auto compiled = ops::CompiledSearch::compile(options);
    REQUIRE_FALSE(compiled);
    CHECK(explain_pattern_error(compiled.error()) == row.explained);
  }
  // A fault without words of its own keeps the library's.
  CHECK(explain_pattern_error("something new: x") ==
        "not a valid regular expression: something new: x");
}

TEST_CASE("The expanded file cache loads a file once, keeps it within its bytes and never frees "
          "bytes in use",
          "[serve]") {
  // Makes a loader that succeeds with n bytes, each equal to value.
  auto bytes_of = [](std::size_t n, std::uint8_t value) {
    return [n, value] {
      return std::expected<std::vector<std::uint8_t>, DatError>(std::vector<std::uint8_t>(n, value));
    };
  };
  // Each kept entry costs its size plus e, so a capacity of 100 + e holds the 60-byte or the
  // 50-byte file but never both: 110 + 2e exceeds it.
  constexpr std::uint64_t e = ostrel_dat::ops::kLruEntryCost;
  ExpandedFileCache cache(100 + e);
  const ExpandedFileCache::Key a{1, false};
  const ExpandedFileCache::Key a_stored{1, true};
  const ExpandedFileCache::Key b{2, false};
  const ExpandedFileCache::Key c{3, false};

  auto first = cache.get(a, bytes_of(60, 1)).value();
  CHECK(cache.find(a) == first);
  CHECK(cache.find(a_stored) == nullptr);
  // The second loader would yield bytes of 9. Getting back the same pointer shows it was never
  // called.
  CHECK(cache.get(a, bytes_of(60, 9)).value() == first);  // kept: not loaded again
  // Room for b only once a goes; the bytes handed out stay.
  auto second = cache.get(b, bytes_of(50, 2)).value();
  CHECK(cache.find(a) == nullptr);
  CHECK(first->size() == 60);
  CHECK(first->front() == 1);
  CHECK(cache.bytes_kept() == 50 + e);
  // Larger than the whole cache: handed out, not kept, nothing evicted.
  CHECK(cache.get(c, bytes_of(101, 3)).value()->size() == 101);
  CHECK(cache.find(c) == nullptr);
  CHECK(cache.find(b) == second);
  // A failed load is not kept.
  auto failed = cache.get(c, [] {
    return std::expected<std::vector<std::uint8_t>, DatError>(
        std::unexpected(DatError::not_found(3)));
  });
  CHECK_FALSE(failed);
  CHECK(cache.get(c, bytes_of(10, 3)).value()->size() == 10);

  // Eight threads asking at once for a file not kept: one load, one buffer.
  ExpandedFileCache shared(1000);
  std::atomic<int> loads{0};
  // The latch releases all eight threads together, and the loader sleeps 50 ms, so the other
  // threads ask while the load is still running.
  std::latch start(8);
  std::vector<ExpandedFileCache::Bytes> got(8);
  {
    // jthreads join at the end of this block, so the checks below see every result.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        got[t] = shared
                     .get(a, [&] {
                       ++loads;
                       std::this_thread::sleep_for(std::chrono::milliseconds(50));
                       return std::expected<std::vector<std::uint8_t>, DatError>(
                           std::vector<std::uint8_t>(10, 7));
                     })
                     .value();
      });
    }
  }
  // One load and one shared buffer show that concurrent misses for the same key wait on a single
  // load.
  CHECK(loads == 1);
  for (const auto& bytes : got)
    CHECK(bytes == got.front());
}
