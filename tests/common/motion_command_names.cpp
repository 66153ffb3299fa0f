// Self-checks of the motion command catalogue, registered in the string table
// parity program.
#include "common/motion_command_names.hpp"

#include <catch2/catch.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace common::motion_command_names {

// Lets Catch print a class when a REQUIRE on motion_command_class fails; the text comes from
// to_string, so a byte outside the enumerators prints as "?".
std::ostream& operator<<(std::ostream& out, MotionCommandClass value) {
  const std::string_view name = to_string(value);
  return out.write(name.data(), static_cast<std::streamsize>(name.size()));
}

}  // namespace common::motion_command_names

// A failed lookup comparison shows each side as the quoted name or as `none`,
// so an absent name never looks like an empty one.
template <>
struct Catch::StringMaker<std::optional<std::string_view>> {
  static std::string convert(const std::optional<std::string_view>& value) {
    return value ? StringMaker<std::string_view>::convert(*value) : std::string("none");
  }
};

namespace common::motion_command_names::tests {

using Name = std::optional<std::string_view>;

void table_is_strictly_sorted_for_binary_search() {
  // Fails with the first pair out of order, naming both identifiers and names, since
  // motion_command_name's binary search gives wrong answers on such a table.
  if (const std::optional<UnsortedPair> pair = first_unsorted_pair(MOTION_COMMAND_NAMES)) {
    FAIL(unsorted_pair_message(*pair));
  }
}

void lookup_known_commands() {
  // Each row is an exact catalogue identifier with its name; the last is a value absent from the
  // catalogue and must give no name, not a neighbour's.
  REQUIRE(motion_command_name(0x8000003D) == Name{"NonCombat"});
  REQUIRE(motion_command_name(0x4000000C) == Name{"Off"});
  REQUIRE(motion_command_name(0x45000005) == Name{"WalkForward"});
  REQUIRE(motion_command_name(0x44000007) == Name{"RunForward"});
  REQUIRE(motion_command_name(0x6500000D) == Name{"TurnRight"});
  REQUIRE(motion_command_name(0x2500003B) == Name{"Jump"});
  REQUIRE(motion_command_name(0x10000186) == Name{"AttackHigh4"});
  REQUIRE(motion_command_name(0xDEADBEEF) == Name{});
}

void classify_known_commands() {
  // One identifier per rule of motion_command_class: stance, locomotion and turn by class byte,
  // the jump command, the Aim prefix, the Magic prefix under class byte 0x40, and attack heights
  // under class byte 0x10.
  REQUIRE(motion_command_class(0x8000003D) == MotionCommandClass::Stance);
  REQUIRE(motion_command_class(0x45000005) == MotionCommandClass::Locomotion);
  REQUIRE(motion_command_class(0x6500000D) == MotionCommandClass::Turn);
  REQUIRE(motion_command_class(0x2500003B) == MotionCommandClass::Jump);
  REQUIRE(motion_command_class(0x4000001E) == MotionCommandClass::Aim);
  REQUIRE(motion_command_class(0x4000002B) == MotionCommandClass::MagicGesture);
  REQUIRE(motion_command_class(0x10000186) == MotionCommandClass::AttackHigh);
  REQUIRE(motion_command_class(0x10000187) == MotionCommandClass::AttackMedium);
  REQUIRE(motion_command_class(0x10000188) == MotionCommandClass::AttackLow);
  // DoubleSlashLow and DoubleSlashHigh show that a swing word other than Attack also makes an
  // attack.
  REQUIRE(motion_command_class(0x1000011F) == MotionCommandClass::AttackLow);
  REQUIRE(motion_command_class(0x10000121) == MotionCommandClass::AttackHigh);
  // OffhandKick has a swing word but no height word, so it stays a plain action.
  REQUIRE(motion_command_class(0x10000185) == MotionCommandClass::Action);
}

}  // namespace common::motion_command_names::tests

// Each test case only calls the function of the same name.
TEST_CASE("common::motion_command_names::tests::table_is_strictly_sorted_for_binary_search") {
  common::motion_command_names::tests::table_is_strictly_sorted_for_binary_search();
}

TEST_CASE("common::motion_command_names::tests::lookup_known_commands") {
  common::motion_command_names::tests::lookup_known_commands();
}

TEST_CASE("common::motion_command_names::tests::classify_known_commands") {
  common::motion_command_names::tests::classify_known_commands();
}
