// The motion command catalogue, checked through its header only: the program
// that registers the catalogue's self-checks links its source file, this
// executable must not register them a second time.
#include <array>
#include <catch2/catch.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/motion_command_names.hpp"

namespace {

using common::motion_command_names::first_unsorted_pair;
using common::motion_command_names::motion_command_class;
using common::motion_command_names::motion_command_name;
using common::motion_command_names::MOTION_COMMAND_NAMES;
using common::motion_command_names::MotionCommandClass;
using common::motion_command_names::MotionCommandEntry;
using common::motion_command_names::to_string;
using common::motion_command_names::unsorted_pair_message;

using Name = std::optional<std::string_view>;

constexpr std::uint32_t command_number(std::uint32_t id) {
  return id & 0xFFFFu;
}
constexpr std::uint32_t class_byte(std::uint32_t id) {
  return id >> 24;
}

constexpr bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool is_alnum(char c) {
  return is_upper(c) || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Names are 2 to 37 ASCII letters and digits starting upper-case, and only the
// class byte and the command number of an identifier are ever set. An entry
// the array initialiser left out would show here as an empty name.
constexpr bool entries_are_well_formed() {
  for (const MotionCommandEntry& entry : MOTION_COMMAND_NAMES) {
    if (entry.name.size() < 2 || entry.name.size() > 37 || !is_upper(entry.name.front())) {
      return false;
    }
    for (char c : entry.name) {
      if (!is_alnum(c)) return false;
    }
    if ((entry.id & 0x00FF0000u) != 0) return false;
  }
  return true;
}

constexpr bool names_are_unique() {
  for (std::size_t i = 0; i < MOTION_COMMAND_NAMES.size(); ++i) {
    for (std::size_t j = i + 1; j < MOTION_COMMAND_NAMES.size(); ++j) {
      if (MOTION_COMMAND_NAMES[i].name == MOTION_COMMAND_NAMES[j].name) return false;
    }
  }
  return true;
}

// Command numbers run from 0x0000 to 0x019B, each used once whatever the class
// byte, except 0x0115 to 0x0117 which no command has.
constexpr bool command_numbers_cover_the_range_once() {
  std::array<int, 0x19C> uses{};
  for (const MotionCommandEntry& entry : MOTION_COMMAND_NAMES) {
    const std::uint32_t number = command_number(entry.id);
    if (number >= uses.size()) return false;
    ++uses[number];
  }
  for (std::uint32_t number = 0; number < uses.size(); ++number) {
    const int expected = number >= 0x115 && number <= 0x117 ? 0 : 1;
    if (uses[number] != expected) return false;
  }
  return true;
}

static_assert(!first_unsorted_pair(MOTION_COMMAND_NAMES).has_value());
static_assert(entries_are_well_formed());
static_assert(names_are_unique());
static_assert(command_numbers_cover_the_range_once());
static_assert(MOTION_COMMAND_NAMES.front().id == 0 && MOTION_COMMAND_NAMES.back().id == 0x85000002);

// Absent and empty must not look alike in a failure report.
std::string shown(Name name) {
  return name ? '"' + std::string(*name) + '"' : "none";
}

std::string hex(std::uint32_t id) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(id));
  return text;
}

constexpr std::array<std::pair<std::uint32_t, int>, 19> ENTRIES_PER_CLASS_BYTE{{
    {0x00, 1},  {0x08, 5}, {0x09, 83}, {0x0C, 1},  {0x0D, 10}, {0x10, 133}, {0x12, 3},
    {0x13, 49}, {0x20, 1}, {0x25, 1},  {0x40, 54}, {0x41, 4},  {0x42, 1},   {0x43, 36},
    {0x44, 1},  {0x45, 2}, {0x65, 4},  {0x80, 18}, {0x85, 2},
}};

}  // namespace

TEST_CASE("motion command catalogue: entries per class byte") {
  int listed = 0;
  for (const auto& [byte, count] : ENTRIES_PER_CLASS_BYTE)
    listed += count;
  REQUIRE(listed == static_cast<int>(MOTION_COMMAND_NAMES.size()));  // no other class byte

  const auto [byte, expected] = GENERATE(from_range(ENTRIES_PER_CLASS_BYTE));
  CAPTURE(byte);
  int found = 0;
  for (const MotionCommandEntry& entry : MOTION_COMMAND_NAMES) {
    if (class_byte(entry.id) == byte) ++found;
  }
  CHECK(found == expected);
}

TEST_CASE("motion command catalogue: every entry is found by its identifier and nothing between") {
  for (std::size_t i = 0; i < MOTION_COMMAND_NAMES.size(); ++i) {
    const MotionCommandEntry& entry = MOTION_COMMAND_NAMES[i];
    INFO(hex(entry.id));
    REQUIRE(shown(motion_command_name(entry.id)) == shown(entry.name));
    // The value just above an entry is unknown unless it is the next entry.
    const bool next_is_adjacent =
        i + 1 < MOTION_COMMAND_NAMES.size() && MOTION_COMMAND_NAMES[i + 1].id == entry.id + 1;
    if (!next_is_adjacent) REQUIRE(shown(motion_command_name(entry.id + 1)) == "none");
  }
}

TEST_CASE("motion command catalogue: lookup edge cases") {
  const auto [id, expected] = GENERATE(table<std::uint32_t, Name>({
      {0x00000000, "Invalid"},         // first entry
      {0x85000002, "HoldSidestep"},    // last entry
      {0x1000019B, "WoahDuplicate2"},  // largest command number
      {0x8000003D, "NonCombat"},
      {0x0000003D, std::nullopt},  // same command number, other class byte
      {0x40000004, "Stop"},
      {0x2000003A, "StopTurning"},
      {0x40000005, std::nullopt},  // between "Stop" and "Fallen"
      {0x00000001, std::nullopt},  // between the first two entries
      {0xDEADBEEF, std::nullopt},
      {0xFFFFFFFF, std::nullopt},  // past the last entry
  }));
  INFO(hex(id));
  CHECK(shown(motion_command_name(id)) == shown(expected));
}

TEST_CASE(
    "motion command catalogue: the unused command numbers have no name under any class byte") {
  for (std::uint32_t byte = 0; byte <= 0xFF; ++byte) {
    for (std::uint32_t number = 0x115; number <= 0x117; ++number) {
      const std::uint32_t id = byte << 24 | number;
      INFO(hex(id));
      REQUIRE(shown(motion_command_name(id)) == "none");
    }
  }
}

TEST_CASE("motion command catalogue: classification edge cases") {
  using enum MotionCommandClass;
  const auto [id, expected] = GENERATE(table<std::uint32_t, MotionCommandClass>({
      {0x00000000, Invalid},      {0x2500003B, Jump},
      {0x25000001, Misc},        // only the one jump identifier
      {0x2000003A, Stop},        // "StopTurning"
      {0x20000001, Stop},        // class byte 0x20, not catalogued
      {0x40000004, Locomotion},  // "Stop" goes by its class byte
      {0x4000001E, Aim},          {0x4000002B, MagicGesture},
      {0x80000049, Stance},        // "Magic" under class byte 0x80
      {0x1000006F, Action},        // "MagicPowerUp01" under class byte 0x10
      {0x10000186, AttackHigh},    // "AttackHigh4"
      {0x10000058, AttackMedium},  // "ThrustMed"
      {0x1000011F, AttackLow},     // "DoubleSlashLow"
      {0x10000193, AttackMedium},  // "PunchSlowMed"
      {0x10000198, AttackHigh},    // "OffhandPunchSlowHigh"
      {0x10000185, Action},        // "OffhandKick": swing word without height
      {0x100000D0, Action},        // "MissileAttack1"
      {0x10000061, Action},        // "Shoot"
      {0x1000005E, Action},        // "BackhandHigh": height word without swing word
      {0x1000005F, Action},        // "BackhandMed"
      {0x10000060, Action},        // "BackhandLow"
      {0x10000001, Action},        // class byte 0x10, not catalogued
      {0x090000B8, Misc},          // "OptionsPanel": 0x09 is not 0x90
      {0x90000001, UiPanel},      {0x0D0000B2, Misc},  // "HighAttack": attacks need class byte 0x10
      {0x1200009B, Misc},                              // "YMCA"
      {0x420000F9, Misc},                              // "ATOYOT"
      {0x41000003, Posture},      {0x430000EA, StateEmote},
      {0x1300004C, QuickEmote},   {0x44000007, Locomotion},
      {0x45000006, Locomotion},   {0x6500000F, Turn},        // "SideStepRight"
      {0x85000001, HoldKey},      {0x40000005, Locomotion},  // class byte 0x40, not catalogued
      {0xDEADBEEF, Misc},
  }));
  INFO(hex(id));
  CHECK(to_string(motion_command_class(id)) == to_string(expected));
}

TEST_CASE("motion command catalogue: classes of all entries") {
  using enum MotionCommandClass;
  const auto [cls, expected] = GENERATE(table<MotionCommandClass, int>({
      {Misc, 103},
      {Action, 67},
      {QuickEmote, 49},
      {StateEmote, 36},
      {Locomotion, 29},
      {AttackHigh, 22},
      {AttackMedium, 22},
      {AttackLow, 22},
      {Stance, 18},
      {MagicGesture, 15},
      {Aim, 13},
      {Posture, 4},
      {Turn, 4},
      {HoldKey, 2},
      {Invalid, 1},
      {Stop, 1},
      {Jump, 1},
      {UiPanel, 0},
  }));
  INFO(to_string(cls));
  int found = 0;
  for (const MotionCommandEntry& entry : MOTION_COMMAND_NAMES) {
    if (motion_command_class(entry.id) == cls) ++found;
  }
  CHECK(found == expected);
}

TEST_CASE("motion command catalogue: ordering check reports the first unsorted pair") {
  using Entries = std::vector<MotionCommandEntry>;
  using Message = std::optional<std::string>;
  static const std::string long_name(300, 'L');
  const auto [entries, expected] = GENERATE(table<Entries, Message>({
      {Entries{}, std::nullopt},
      {Entries{{5, "Solo"}}, std::nullopt},
      {Entries{{7, "Foo"}, {7, "Bar"}},
       "table not strictly sorted: 0x00000007 (Foo) >= 0x00000007 (Bar)"},
      {Entries{{1, "A"}, {3, "B"}, {2, "C"}, {1, "D"}},
       "table not strictly sorted: 0x00000003 (B) >= 0x00000002 (C)"},
      // Identifiers compare unsigned.
      {Entries{{0x7FFFFFFF, "Below"}, {0x80000000, "Above"}}, std::nullopt},
      {Entries{{0xDEADBEEF, "Dead"}, {0x0000BEEF, "Beef"}},
       "table not strictly sorted: 0xDEADBEEF (Dead) >= 0x0000BEEF (Beef)"},
      // Names are views: only their own characters are written.
      {Entries{{2, std::string_view("HoldRunX", 7)}, {1, "Hold"}},
       "table not strictly sorted: 0x00000002 (HoldRun) >= 0x00000001 (Hold)"},
      {Entries{{2, long_name}, {2, "Short"}},
       "table not strictly sorted: 0x00000002 (" + long_name + ") >= 0x00000002 (Short)"},
  }));
  const auto pair = first_unsorted_pair(entries);
  REQUIRE(pair.has_value() == expected.has_value());
  if (pair) CHECK(unsorted_pair_message(*pair) == *expected);
}
