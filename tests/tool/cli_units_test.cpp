// The tool's own building blocks, tested directly: identifiers as the
// command line writes them, and where two texts differ.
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

#include "file_id.hpp"
#include "text_change.hpp"

namespace ostrel_dat::cli {

using render::changed_variants;
using render::text_change;
using render::TextChange;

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

TEST_CASE("ostrel-dat tool: a changed text differs between a shared prefix and suffix") {
  // Both ends stop short of a character that is only partly shared.
  auto [old_text, new_text, prefix, suffix] =
      GENERATE(table<std::string, std::string, std::size_t, std::size_t>({
          {"Old text", "New text", 0, 5},
          {"xy", "xay", 1, 1},           // an insertion: the old middle is empty
          {"aaa", "aa", 2, 0},           // the suffix does not reach into the prefix
          {"a\u00E9", "a\u00E8", 1, 0},  // C3 A9 and C3 A8 share their lead byte
          {"a\u00E9", "a\u0129", 1, 0},  // C3 A9 and C4 A9 share their last byte
          {"\U0001F409x", "\U0001F432x", 0, 1},
          {"same", "same", 4, 0},
      }));
  CAPTURE(old_text, new_text);
  const TextChange change = text_change(old_text, new_text);
  CHECK(change.prefix == prefix);
  CHECK(change.suffix == suffix);
}

TEST_CASE(
    "ostrel-dat tool: the variants of a key are paired by index, and only changed ones kept") {
  const std::vector<std::string> old_texts{"a", "b", "c"};
  const std::vector<std::string> new_texts{"a", "B"};
  const auto changes = changed_variants(old_texts, new_texts);
  REQUIRE(changes.size() == 2);
  CHECK(changes[0].index == 1);
  CHECK(*changes[0].old_text == "b");
  CHECK(*changes[0].new_text == "B");
  CHECK(changes[1].index == 2);
  CHECK(*changes[1].old_text == "c");
  CHECK(changes[1].new_text == nullptr);
}

}  // namespace ostrel_dat::cli
