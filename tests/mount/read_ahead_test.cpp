// When the mount fetches files ahead of a reader: only for reads that come
// in order through one folder, one window at a time, never past the folder's
// end, and from where the last window stopped.
#include <catch2/catch.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "read_ahead.hpp"

namespace ostrel_dat::mount_test {
namespace {

using cli::mount::ReadAhead;
constexpr std::size_t kAhead = ReadAhead::kFiles;

// A read of `place` in `folder` (of `count` files), or with `done` the end
// of the window fetched last; `window` is what the read must start.
struct Step {
  std::uint32_t folder = 0;
  std::size_t place = 0;
  std::optional<std::pair<std::size_t, std::size_t>> window;
  bool done = false;
  std::size_t count = 1000;
};

struct Row {
  std::string name;
  std::vector<Step> steps;
};

Step done(std::size_t end) { return {0, end, std::nullopt, true}; }

}  // namespace

TEST_CASE("ostrel-dat mount: files are fetched ahead only of a reader going in order") {
  const Row row = GENERATE(values<Row>({
      {"two reads in order start a window after the second",
       {{0, 0, {}}, {0, 1, {{2, 2 + kAhead}}}}},
      {"a file read twice from its start is no reader going on", {{0, 0, {}}, {0, 0, {}}}},
      {"no second window while one is fetched, then the next from the first's end",
       {{0, 0, {}}, {0, 1, {{2, 2 + kAhead}}}, {0, 2, {}}, done(2 + kAhead),
        {0, 2 + kAhead, {{3 + kAhead, 3 + 2 * kAhead}}}}},
      {"a window cut short is taken up where it stopped",
       {{0, 0, {}}, {0, 1, {{2, 2 + kAhead}}}, done(40), {0, 40, {{41, 41 + kAhead}}}}},
      {"a jump forward, back or to another folder starts over",
       {{0, 0, {}}, {0, 1, {{2, 2 + kAhead}}}, done(2 + kAhead), {0, 500, {}}, {0, 3, {}},
        {1, 4, {}}, {1, 5, {{6, 6 + kAhead}}}}},
      {"never past the folder's end",
       {{0, 0, {}, false, 3}, {0, 1, {{2, 3}}, false, 3}, done(3), {0, 2, {}, false, 3}}},
  }));
  CAPTURE(row.name);
  ReadAhead ahead;
  std::optional<ReadAhead::Window> last;
  for (std::size_t i = 0; i < row.steps.size(); ++i) {
    const Step& step = row.steps[i];
    CAPTURE(i);
    if (step.done) {
      REQUIRE(last);
      ahead.done(*last, step.place);
      continue;
    }
    const auto window = ahead.on_read(step.folder, step.place, step.count);
    REQUIRE(window.has_value() == step.window.has_value());
    if (!window) continue;
    CHECK(window->folder == step.folder);
    CHECK(std::pair(window->from, window->to) == *step.window);
    last = window;
  }
}

}  // namespace ostrel_dat::mount_test
