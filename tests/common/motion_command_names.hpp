// The motion command catalogue: every motion command identifier that the
// game data refers to (stances, movements, turns, attacks, emotes, postures
// and interface actions), its name, and the class a command falls into.
//
// An identifier packs a class byte in bits 24-31 and a command number in bits
// 0-15 (bits 16-23 are always zero). Command numbers are unique across the
// whole catalogue, but the lookup keys on the full 32-bit value: the same
// number under another class byte is a different, unknown command.
//
// Everything here is constant data and constexpr functions, so the catalogue's
// invariants can be checked at compile time and the names handed out are views
// into static storage that never dangle.
#pragma once

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace common::motion_command_names {

// One catalogue row: the full 32-bit identifier, class byte included, and the name.
struct MotionCommandEntry {
  // Compared whole by the lookup and by the sort check, so a command number under another class
  // byte is another identifier.
  std::uint32_t id;
  // Views a string literal, so it stays valid for the program's whole run.
  std::string_view name;
};

// Sorted by ascending identifier: motion_command_name() binary-searches it.
inline constexpr std::array<MotionCommandEntry, 409> MOTION_COMMAND_NAMES{{
    {0x00000000, "Invalid"},
    {0x080000A2, "Cancel"},
    {0x080000A9, "CreateShortcutToSelected"},
    {0x080000B5, "EnterChat"},
    {0x080000B6, "ToggleChat"},
    {0x080000B7, "SavePosition"},
    {0x090000A3, "UseSelected"},
    {0x090000A4, "AutosortSelected"},
    {0x090000A5, "DropSelected"},
    {0x090000A6, "GiveSelected"},
    {0x090000A7, "SplitSelected"},
    {0x090000A8, "ExamineSelected"},
    {0x090000AA, "PreviousCompassItem"},
    {0x090000AB, "NextCompassItem"},
    {0x090000AC, "ClosestCompassItem"},
    {0x090000AD, "PreviousSelection"},
    {0x090000AE, "LastAttacker"},
    {0x090000AF, "PreviousFellow"},
    {0x090000B0, "NextFellow"},
    {0x090000B1, "ToggleCombat"},
    {0x090000B8, "OptionsPanel"},
    {0x090000B9, "ResetView"},
    {0x090000C0, "FloorView"},
    {0x090000C2, "PreviousItem"},
    {0x090000C3, "NextItem"},
    {0x090000C4, "ClosestItem"},
    {0x090000C6, "MapView"},
    {0x090000C7, "AutoRun"},
    {0x090000C8, "DecreasePowerSetting"},
    {0x090000C9, "IncreasePowerSetting"},
    {0x090000D5, "FirstPersonView"},
    {0x090000D6, "AllegiancePanel"},
    {0x090000D7, "FellowshipPanel"},
    {0x090000D8, "SpellbookPanel"},
    {0x090000D9, "SpellComponentsPanel"},
    {0x090000DA, "HousePanel"},
    {0x090000DB, "AttributesPanel"},
    {0x090000DC, "SkillsPanel"},
    {0x090000DD, "MapPanel"},
    {0x090000DE, "InventoryPanel"},
    {0x090000E7, "CaptureScreenshotToFile"},
    {0x090000FE, "AutoCreateShortcuts"},
    {0x090000FF, "AutoRepeatAttacks"},
    {0x09000100, "AutoTarget"},
    {0x09000101, "AdvancedCombatInterface"},
    {0x09000102, "IgnoreAllegianceRequests"},
    {0x09000103, "IgnoreFellowshipRequests"},
    {0x09000104, "InvertMouseLook"},
    {0x09000105, "LetPlayersGiveYouItems"},
    {0x09000106, "AutoTrackCombatTargets"},
    {0x09000107, "DisplayTooltips"},
    {0x09000108, "AttemptToDeceivePlayers"},
    {0x09000109, "RunAsDefaultMovement"},
    {0x0900010A, "StayInChatModeAfterSend"},
    {0x0900010B, "RightClickToMouseLook"},
    {0x0900010C, "VividTargetIndicator"},
    {0x0900010D, "SelectSelf"},
    {0x09000110, "PreviousMonster"},
    {0x09000111, "ClosestMonster"},
    {0x09000112, "NextPlayer"},
    {0x09000113, "PreviousPlayer"},
    {0x09000114, "ClosestPlayer"},
    {0x0900011D, "TradePanel"},
    {0x09000154, "CharacterOptionsPanel"},
    {0x09000155, "SoundAndGraphicsPanel"},
    {0x09000156, "HelpfulSpellsPanel"},
    {0x09000157, "HarmfulSpellsPanel"},
    {0x09000158, "CharacterInformationPanel"},
    {0x09000159, "LinkStatusPanel"},
    {0x0900015A, "VitaePanel"},
    {0x0900015B, "ShareFellowshipXP"},
    {0x0900015C, "ShareFellowshipLoot"},
    {0x0900015D, "AcceptCorpseLooting"},
    {0x0900015E, "IgnoreTradeRequests"},
    {0x0900015F, "DisableWeather"},
    {0x09000160, "DisableHouseEffect"},
    {0x09000161, "SideBySideVitals"},
    {0x09000162, "ShowRadarCoordinates"},
    {0x09000163, "ShowSpellDurations"},
    {0x09000164, "MuteOnLosingFocus"},
    {0x09000168, "AllegianceChat"},
    {0x09000169, "AutomaticallyAcceptFellowshipRequests"},
    {0x0900016A, "Reply"},
    {0x0900016B, "MonarchReply"},
    {0x0900016C, "PatronReply"},
    {0x0900016D, "ToggleCraftingChanceOfSuccessDialog"},
    {0x0900016E, "UseClosestUnopenedCorpse"},
    {0x0900016F, "UseNextUnopenedCorpse"},
    {0x09000170, "IssueSlashCommand"},
    {0x0C0000C1, "MouseLook"},
    {0x0D0000B2, "HighAttack"},
    {0x0D0000B3, "MediumAttack"},
    {0x0D0000B4, "LowAttack"},
    {0x0D0000BA, "CameraLeftRotate"},
    {0x0D0000BB, "CameraRightRotate"},
    {0x0D0000BC, "CameraRaise"},
    {0x0D0000BD, "CameraLower"},
    {0x0D0000BE, "CameraCloser"},
    {0x0D0000BF, "CameraFarther"},
    {0x0D0000C5, "ShiftView"},
    {0x1000004A, "Hop"},
    {0x1000004B, "Jumpup"},
    {0x1000004D, "ChestBeat"},
    {0x1000004E, "TippedLeft"},
    {0x1000004F, "TippedRight"},
    {0x10000050, "FallDown"},
    {0x10000051, "Twitch1"},
    {0x10000052, "Twitch2"},
    {0x10000053, "Twitch3"},
    {0x10000054, "Twitch4"},
    {0x10000055, "StaggerBackward"},
    {0x10000056, "StaggerForward"},
    {0x10000057, "Sanctuary"},
    {0x10000058, "ThrustMed"},
    {0x10000059, "ThrustLow"},
    {0x1000005A, "ThrustHigh"},
    {0x1000005B, "SlashHigh"},
    {0x1000005C, "SlashMed"},
    {0x1000005D, "SlashLow"},
    {0x1000005E, "BackhandHigh"},
    {0x1000005F, "BackhandMed"},
    {0x10000060, "BackhandLow"},
    {0x10000061, "Shoot"},
    {0x10000062, "AttackHigh1"},
    {0x10000063, "AttackMed1"},
    {0x10000064, "AttackLow1"},
    {0x10000065, "AttackHigh2"},
    {0x10000066, "AttackMed2"},
    {0x10000067, "AttackLow2"},
    {0x10000068, "AttackHigh3"},
    {0x10000069, "AttackMed3"},
    {0x1000006A, "AttackLow3"},
    {0x1000006B, "HeadThrow"},
    {0x1000006C, "FistSlam"},
    {0x1000006D, "BreatheFlame"},
    {0x1000006E, "SpinAttack"},
    {0x1000006F, "MagicPowerUp01"},
    {0x10000070, "MagicPowerUp02"},
    {0x10000071, "MagicPowerUp03"},
    {0x10000072, "MagicPowerUp04"},
    {0x10000073, "MagicPowerUp05"},
    {0x10000074, "MagicPowerUp06"},
    {0x10000075, "MagicPowerUp07"},
    {0x10000076, "MagicPowerUp08"},
    {0x10000077, "MagicPowerUp09"},
    {0x10000078, "MagicPowerUp10"},
    {0x1000009C, "EnterGame"},
    {0x1000009D, "ExitGame"},
    {0x1000009E, "OnCreation"},
    {0x1000009F, "OnDestruction"},
    {0x100000A0, "EnterPortal"},
    {0x100000A1, "ExitPortal"},
    {0x100000CD, "SpecialAttack1"},
    {0x100000CE, "SpecialAttack2"},
    {0x100000CF, "SpecialAttack3"},
    {0x100000D0, "MissileAttack1"},
    {0x100000D1, "MissileAttack2"},
    {0x100000D2, "MissileAttack3"},
    {0x100000E2, "Blink"},
    {0x100000E3, "Bite"},
    {0x1000010E, "SkillHealSelf"},
    {0x1000010F, "SkillHealOther"},
    {0x1000011E, "LogOut"},
    {0x1000011F, "DoubleSlashLow"},
    {0x10000120, "DoubleSlashMed"},
    {0x10000121, "DoubleSlashHigh"},
    {0x10000122, "TripleSlashLow"},
    {0x10000123, "TripleSlashMed"},
    {0x10000124, "TripleSlashHigh"},
    {0x10000125, "DoubleThrustLow"},
    {0x10000126, "DoubleThrustMed"},
    {0x10000127, "DoubleThrustHigh"},
    {0x10000128, "TripleThrustLow"},
    {0x10000129, "TripleThrustMed"},
    {0x1000012A, "TripleThrustHigh"},
    {0x1000012B, "MagicPowerUp01Purple"},
    {0x1000012C, "MagicPowerUp02Purple"},
    {0x1000012D, "MagicPowerUp03Purple"},
    {0x1000012E, "MagicPowerUp04Purple"},
    {0x1000012F, "MagicPowerUp05Purple"},
    {0x10000130, "MagicPowerUp06Purple"},
    {0x10000131, "MagicPowerUp07Purple"},
    {0x10000132, "MagicPowerUp08Purple"},
    {0x10000133, "MagicPowerUp09Purple"},
    {0x10000134, "MagicPowerUp10Purple"},
    {0x1000013A, "HouseRecall"},
    {0x10000153, "LifestoneRecall"},
    {0x10000165, "Fishing"},
    {0x10000166, "MarketplaceRecall"},
    {0x10000167, "EnterPKLite"},
    {0x10000171, "AllegianceHometownRecall"},
    {0x10000172, "PKArenaRecall"},
    {0x10000173, "OffhandSlashHigh"},
    {0x10000174, "OffhandSlashMed"},
    {0x10000175, "OffhandSlashLow"},
    {0x10000176, "OffhandThrustHigh"},
    {0x10000177, "OffhandThrustMed"},
    {0x10000178, "OffhandThrustLow"},
    {0x10000179, "OffhandDoubleSlashLow"},
    {0x1000017A, "OffhandDoubleSlashMed"},
    {0x1000017B, "OffhandDoubleSlashHigh"},
    {0x1000017C, "OffhandTripleSlashLow"},
    {0x1000017D, "OffhandTripleSlashMed"},
    {0x1000017E, "OffhandTripleSlashHigh"},
    {0x1000017F, "OffhandDoubleThrustLow"},
    {0x10000180, "OffhandDoubleThrustMed"},
    {0x10000181, "OffhandDoubleThrustHigh"},
    {0x10000182, "OffhandTripleThrustLow"},
    {0x10000183, "OffhandTripleThrustMed"},
    {0x10000184, "OffhandTripleThrustHigh"},
    {0x10000185, "OffhandKick"},
    {0x10000186, "AttackHigh4"},
    {0x10000187, "AttackMed4"},
    {0x10000188, "AttackLow4"},
    {0x10000189, "AttackHigh5"},
    {0x1000018A, "AttackMed5"},
    {0x1000018B, "AttackLow5"},
    {0x1000018C, "AttackHigh6"},
    {0x1000018D, "AttackMed6"},
    {0x1000018E, "AttackLow6"},
    {0x1000018F, "PunchFastHigh"},
    {0x10000190, "PunchFastMed"},
    {0x10000191, "PunchFastLow"},
    {0x10000192, "PunchSlowHigh"},
    {0x10000193, "PunchSlowMed"},
    {0x10000194, "PunchSlowLow"},
    {0x10000195, "OffhandPunchFastHigh"},
    {0x10000196, "OffhandPunchFastMed"},
    {0x10000197, "OffhandPunchFastLow"},
    {0x10000198, "OffhandPunchSlowHigh"},
    {0x10000199, "OffhandPunchSlowMed"},
    {0x1000019A, "OffhandPunchSlowLow"},
    {0x1000019B, "WoahDuplicate2"},
    {0x1200009B, "YMCA"},
    {0x120000D4, "Flatulence"},
    {0x120000DF, "Demonet"},
    {0x1300004C, "Cheer"},
    {0x13000079, "ShakeFist"},
    {0x1300007A, "Beckon"},
    {0x1300007B, "BeSeeingYou"},
    {0x1300007C, "BlowKiss"},
    {0x1300007D, "BowDeep"},
    {0x1300007E, "ClapHands"},
    {0x1300007F, "Cry"},
    {0x13000080, "Laugh"},
    {0x13000081, "MimeEat"},
    {0x13000082, "MimeDrink"},
    {0x13000083, "Nod"},
    {0x13000084, "Point"},
    {0x13000085, "ShakeHead"},
    {0x13000086, "Shrug"},
    {0x13000087, "Wave"},
    {0x13000088, "Akimbo"},
    {0x13000089, "HeartyLaugh"},
    {0x1300008A, "Salute"},
    {0x1300008B, "ScratchHead"},
    {0x1300008C, "SmackHead"},
    {0x1300008D, "TapFoot"},
    {0x1300008E, "WaveHigh"},
    {0x1300008F, "WaveLow"},
    {0x13000090, "YawnStretch"},
    {0x13000091, "Cringe"},
    {0x13000092, "Kneel"},
    {0x13000093, "Plead"},
    {0x13000094, "Shiver"},
    {0x13000095, "Shoo"},
    {0x13000096, "Slouch"},
    {0x13000097, "Spit"},
    {0x13000098, "Surrender"},
    {0x13000099, "Woah"},
    {0x1300009A, "Winded"},
    {0x130000CA, "Pray"},
    {0x130000CB, "Mock"},
    {0x130000CC, "Teapot"},
    {0x13000119, "WarmHands"},
    {0x13000135, "Helper"},
    {0x1300014A, "NudgeLeft"},
    {0x1300014B, "NudgeRight"},
    {0x1300014C, "PointLeft"},
    {0x1300014D, "PointRight"},
    {0x1300014E, "PointDown"},
    {0x1300014F, "Knock"},
    {0x13000150, "ScanHorizon"},
    {0x13000151, "DrudgeDance"},
    {0x13000152, "HaveASeat"},
    {0x2000003A, "StopTurning"},
    {0x2500003B, "Jump"},
    {0x40000004, "Stop"},
    {0x40000008, "Fallen"},
    {0x40000009, "Interpolating"},
    {0x4000000A, "Hover"},
    {0x4000000B, "On"},
    {0x4000000C, "Off"},
    {0x40000011, "Dead"},
    {0x40000015, "Falling"},
    {0x40000016, "Reload"},
    {0x40000017, "Unload"},
    {0x40000018, "Pickup"},
    {0x40000019, "StoreInBackpack"},
    {0x4000001A, "Eat"},
    {0x4000001B, "Drink"},
    {0x4000001C, "Reading"},
    {0x4000001D, "JumpCharging"},
    {0x4000001E, "AimLevel"},
    {0x4000001F, "AimHigh15"},
    {0x40000020, "AimHigh30"},
    {0x40000021, "AimHigh45"},
    {0x40000022, "AimHigh60"},
    {0x40000023, "AimHigh75"},
    {0x40000024, "AimHigh90"},
    {0x40000025, "AimLow15"},
    {0x40000026, "AimLow30"},
    {0x40000027, "AimLow45"},
    {0x40000028, "AimLow60"},
    {0x40000029, "AimLow75"},
    {0x4000002A, "AimLow90"},
    {0x4000002B, "MagicBlast"},
    {0x4000002C, "MagicSelfHead"},
    {0x4000002D, "MagicSelfHeart"},
    {0x4000002E, "MagicBonus"},
    {0x4000002F, "MagicClap"},
    {0x40000030, "MagicHarm"},
    {0x40000031, "MagicHeal"},
    {0x40000032, "MagicThrowMissile"},
    {0x40000033, "MagicRecoilMissile"},
    {0x40000034, "MagicPenalty"},
    {0x40000035, "MagicTransfer"},
    {0x40000036, "MagicVision"},
    {0x40000037, "MagicEnchantItem"},
    {0x40000038, "MagicPortal"},
    {0x40000039, "MagicPray"},
    {0x400000D3, "CastSpell"},
    {0x400000E0, "UseMagicStaff"},
    {0x400000E1, "UseMagicWand"},
    {0x400000E4, "TwitchSubstate1"},
    {0x400000E5, "TwitchSubstate2"},
    {0x400000E6, "TwitchSubstate3"},
    {0x40000136, "Pickup5"},
    {0x40000137, "Pickup10"},
    {0x40000138, "Pickup15"},
    {0x40000139, "Pickup20"},
    {0x41000003, "Ready"},
    {0x41000012, "Crouch"},
    {0x41000013, "Sitting"},
    {0x41000014, "Sleeping"},
    {0x420000F9, "ATOYOT"},
    {0x430000EA, "ShakeFistState"},
    {0x430000EB, "PrayState"},
    {0x430000EC, "BowDeepState"},
    {0x430000ED, "ClapHandsState"},
    {0x430000EE, "CrossArmsState"},
    {0x430000EF, "ShiverState"},
    {0x430000F0, "PointState"},
    {0x430000F1, "WaveState"},
    {0x430000F2, "AkimboState"},
    {0x430000F3, "SaluteState"},
    {0x430000F4, "ScratchHeadState"},
    {0x430000F5, "TapFootState"},
    {0x430000F6, "LeanState"},
    {0x430000F7, "KneelState"},
    {0x430000F8, "PleadState"},
    {0x430000FA, "SlouchState"},
    {0x430000FB, "SurrenderState"},
    {0x430000FC, "WoahState"},
    {0x430000FD, "WindedState"},
    {0x43000118, "SnowAngelState"},
    {0x4300011A, "CurtseyState"},
    {0x4300011B, "AFKState"},
    {0x4300011C, "MeditateState"},
    {0x4300013D, "SitState"},
    {0x4300013E, "SitCrossleggedState"},
    {0x4300013F, "SitBackState"},
    {0x43000140, "PointLeftState"},
    {0x43000141, "PointRightState"},
    {0x43000142, "TalktotheHandState"},
    {0x43000143, "PointDownState"},
    {0x43000144, "DrudgeDanceState"},
    {0x43000145, "PossumState"},
    {0x43000146, "ReadState"},
    {0x43000147, "ThinkerState"},
    {0x43000148, "HaveASeatState"},
    {0x43000149, "AtEaseState"},
    {0x44000007, "RunForward"},
    {0x45000005, "WalkForward"},
    {0x45000006, "WalkBackwards"},
    {0x6500000D, "TurnRight"},
    {0x6500000E, "TurnLeft"},
    {0x6500000F, "SideStepRight"},
    {0x65000010, "SideStepLeft"},
    {0x8000003C, "HandCombat"},
    {0x8000003D, "NonCombat"},
    {0x8000003E, "SwordCombat"},
    {0x8000003F, "BowCombat"},
    {0x80000040, "SwordShieldCombat"},
    {0x80000041, "CrossbowCombat"},
    {0x80000042, "UnusedCombat"},
    {0x80000043, "SlingCombat"},
    {0x80000044, "TwoHandedSwordCombat"},
    {0x80000045, "TwoHandedStaffCombat"},
    {0x80000046, "DualWieldCombat"},
    {0x80000047, "ThrownWeaponCombat"},
    {0x80000048, "Graze"},
    {0x80000049, "Magic"},
    {0x800000E8, "BowNoAmmo"},
    {0x800000E9, "CrossBowNoAmmo"},
    {0x8000013B, "AtlatlCombat"},
    {0x8000013C, "ThrownShieldCombat"},
    {0x85000001, "HoldRun"},
    {0x85000002, "HoldSidestep"},
}};

// The name stored under exactly `value`, or nothing. There is deliberately no
// fallback to the command number or to a neighbouring entry.
constexpr std::optional<std::string_view> motion_command_name(std::uint32_t value) {
  // lower_bound finds the first entry whose id is not below value, comparing an entry with a bare
  // identifier through the lambda; it is correct only because the table is strictly ascending,
  // which first_unsorted_pair checks. For 0x45000005 it lands on WalkForward; for a value between
  // two identifiers it lands on the larger one.
  const auto found = std::lower_bound(
      MOTION_COMMAND_NAMES.begin(), MOTION_COMMAND_NAMES.end(), value,
      [](const MotionCommandEntry& entry, std::uint32_t id) { return entry.id < id; });
  // Past the end means value is above every identifier; a different id means value falls in a gap.
  // Both give nothing rather than the entry found.
  if (found == MOTION_COMMAND_NAMES.end() || found->id != value) return std::nullopt;
  return found->name;
}

// A neighbouring pair of entries that breaks strict ascending order.
struct UnsortedPair {
  // The entry that comes first in the table; its id is not below later's.
  MotionCommandEntry earlier;
  // The entry right after earlier in the table.
  MotionCommandEntry later;
};

// The first neighbouring pair whose identifiers are not strictly ascending
// (equal identifiers count as unsorted, since the binary search could then
// return either entry), or nothing when the whole table is in order.
constexpr std::optional<UnsortedPair> first_unsorted_pair(
    std::span<const MotionCommandEntry> table) {
  // Starts at 1 so each entry is compared with the one before it; a table of zero or one entries
  // has no pairs and counts as sorted.
  for (std::size_t i = 1; i < table.size(); ++i) {
    // For identifiers 5, 5 this stops at the second 5, since equal counts as unsorted; both
    // entries are copied into the result.
    if (table[i - 1].id >= table[i].id) return UnsortedPair{table[i - 1], table[i]};
  }
  // Reached only when every neighbouring pair was strictly ascending.
  return std::nullopt;
}

// "table not strictly sorted: 0x{earlier id} ({earlier name}) >= 0x{later id} ({later name})"
inline std::string unsorted_pair_message(const UnsortedPair& pair) {
  // One lambda formats twice: once with no buffer to learn the length, once into the string.
  const auto format = [&pair](char* buffer, std::size_t size) {
    // %.*s prints exactly the view's size, since a string_view need not end in a NUL.
    return std::snprintf(
        buffer, size, "table not strictly sorted: 0x%08" PRIX32 " (%.*s) >= 0x%08" PRIX32 " (%.*s)",
        pair.earlier.id, static_cast<int>(pair.earlier.name.size()), pair.earlier.name.data(),
        pair.later.id, static_cast<int>(pair.later.name.size()), pair.later.name.data());
  };
  // snprintf with a null buffer and size 0 writes nothing and returns the length the text would
  // have, without its NUL.
  std::string message(static_cast<std::size_t>(format(nullptr, 0)), '\0');
  // size()+1 lets snprintf put its NUL in the terminator slot std::string keeps after the last
  // character, so no character is cut: a 60-character message needs 61 bytes, and with 60 the last
  // character would be lost.
  format(message.data(), message.size() + 1);
  return message;
}

// The classes motion_command_class hands out; the byte underneath can hold values beyond the
// enumerators, which to_string answers with "?".
enum class MotionCommandClass : std::uint8_t {
  // Returned by motion_command_class only for the value 0.
  Invalid = 0,
  // Class byte 0x80, the combat modes such as NonCombat and SwordCombat.
  Stance = 1,
  // Class bytes 0x44 and 0x45, plus any class byte 0x40 value not caught by the Aim or Magic
  // tests.
  Locomotion = 2,
  Turn = 3,
  Jump = 4,
  // Given to class byte 0x20; the catalogue's Stop entry sits under 0x40 and so comes out as
  // Locomotion.
  Stop = 5,
  // Class byte 0x85, such as HoldRun and HoldSidestep.
  HoldKey = 6,
  Aim = 7,
  MagicGesture = 8,
  // Class byte 0x41, such as Ready, Crouch and Sleeping.
  Posture = 9,
  // Class byte 0x43, the held emotes such as PrayState.
  StateEmote = 10,
  // Class byte 0x13, the one-off emotes such as Wave and Nod.
  QuickEmote = 11,
  UiPanel = 12,
  Action = 13,
  AttackHigh = 14,
  AttackMedium = 15,
  AttackLow = 16,
  Misc = 17,
};

// Maps each enumerator to its own spelling, character for character, as a view of a literal.
constexpr std::string_view to_string(MotionCommandClass value) {
  switch (value) {
    case MotionCommandClass::Invalid:
      return "Invalid";
    case MotionCommandClass::Stance:
      return "Stance";
    case MotionCommandClass::Locomotion:
      return "Locomotion";
    case MotionCommandClass::Turn:
      return "Turn";
    case MotionCommandClass::Jump:
      return "Jump";
    case MotionCommandClass::Stop:
      return "Stop";
    case MotionCommandClass::HoldKey:
      return "HoldKey";
    case MotionCommandClass::Aim:
      return "Aim";
    case MotionCommandClass::MagicGesture:
      return "MagicGesture";
    case MotionCommandClass::Posture:
      return "Posture";
    case MotionCommandClass::StateEmote:
      return "StateEmote";
    case MotionCommandClass::QuickEmote:
      return "QuickEmote";
    case MotionCommandClass::UiPanel:
      return "UiPanel";
    case MotionCommandClass::Action:
      return "Action";
    case MotionCommandClass::AttackHigh:
      return "AttackHigh";
    case MotionCommandClass::AttackMedium:
      return "AttackMedium";
    case MotionCommandClass::AttackLow:
      return "AttackLow";
    case MotionCommandClass::Misc:
      return "Misc";
  }
  return "?";  // a byte that holds no enumerator
}

// Writes the enumerator's name as is; the stream's width and fill are ignored.
std::ostream& operator<<(std::ostream& out, MotionCommandClass value);

namespace detail {

// Keeps bits 24-31, the class byte: 0x6500000D masked gives 0x65000000.
inline constexpr std::uint32_t CLASS_BYTE_MASK = 0xFF000000u;
// The catalogue's Jump entry, matched by its full value; class byte 0x25 has no case of its own.
inline constexpr std::uint32_t JUMP_COMMAND = 0x2500003Bu;

// Class byte 0x10 mixes one-off actions with attacks. An attack is told apart
// by a swing word in its name, and its height by the first height word found;
// a swing without a height ("OffhandKick") or a height without a swing
// ("BackhandHigh") stays a plain action.
constexpr MotionCommandClass action_class(std::optional<std::string_view> name) {
  // An uncatalogued identifier under class byte 0x10 has no name to test and is a plain action.
  if (!name) return MotionCommandClass::Action;
  // Matched anywhere in the name, not only at its start, so DoubleSlashLow and
  // OffhandPunchFastHigh both count.
  constexpr std::array<std::string_view, 5> swing_words{"Attack", "Slash", "Thrust", "Punch",
                                                        "Kick"};
  // True when at least one swing word occurs in the name; the test is case-sensitive.
  const bool is_swing_root = std::ranges::any_of(
      swing_words, [name](std::string_view word) { return name->contains(word); });
  if (!is_swing_root) return MotionCommandClass::Action;
  // Heights are tried in the fixed order High, Med, Low: TripleThrustMed fails the High test, then
  // matches Med and is AttackMedium.
  if (name->contains("High")) return MotionCommandClass::AttackHigh;
  if (name->contains("Med")) return MotionCommandClass::AttackMedium;
  if (name->contains("Low")) return MotionCommandClass::AttackLow;
  return MotionCommandClass::Action;
}

}  // namespace detail

// Classifies any 32-bit value, catalogued or not. The jump command and class
// byte 0x20 come first, then the "Aim" prefix (any class byte) and the "Magic"
// prefix (class byte 0x40 only) of the catalogued name, then the class byte.
// Uncatalogued values are classified by their class byte alone. Name tests are
// exact and case-sensitive.
constexpr MotionCommandClass motion_command_class(std::uint32_t value) {
  // Zero, the catalogue's Invalid entry, is caught before any lookup.
  if (value == 0) return MotionCommandClass::Invalid;
  // Looked up once; it is empty for uncatalogued values, which then skip the name tests below.
  const std::optional<std::string_view> name = motion_command_name(value);
  // Tested by full value before the class byte, so any other value under 0x25 reaches the switch
  // and comes out Misc.
  if (value == detail::JUMP_COMMAND) return MotionCommandClass::Jump;
  const std::uint32_t class_byte = value & detail::CLASS_BYTE_MASK;
  // Every value under class byte 0x20 is Stop, catalogued or not; StopTurning is the only
  // catalogued one.
  if (class_byte == 0x20000000u) return MotionCommandClass::Stop;
  if (name) {
    // Catches AimLevel and AimHigh15 through AimLow90 before their class byte 0x40 would make them
    // Locomotion.
    if (name->starts_with("Aim")) return MotionCommandClass::Aim;
    // The Magic prefix counts only under 0x40: MagicPowerUp01, under class byte 0x10, goes to
    // action_class instead and, with no swing word, becomes Action.
    if (name->starts_with("Magic") && class_byte == 0x40000000u) {
      return MotionCommandClass::MagicGesture;
    }
  }
  // From here only the class byte decides; the 16 low bits play no part.
  switch (class_byte) {
    case 0x80000000u:
      return MotionCommandClass::Stance;
    case 0x85000000u:
      return MotionCommandClass::HoldKey;
    case 0x90000000u:
      return MotionCommandClass::UiPanel;
    case 0x43000000u:
      return MotionCommandClass::StateEmote;
    case 0x13000000u:
      return MotionCommandClass::QuickEmote;
    case 0x41000000u:
      return MotionCommandClass::Posture;
    case 0x44000000u:
    case 0x45000000u:
      return MotionCommandClass::Locomotion;
    case 0x65000000u:
      return MotionCommandClass::Turn;
    // Class byte 0x10 mixes attacks with other one-off actions, so the name decides through
    // action_class; an uncatalogued value there gets Action.
    case 0x10000000u:
      return detail::action_class(name);
    // The rest of class byte 0x40, such as Stop, Dead and Eat, counts as Locomotion once the Aim
    // and Magic tests have passed it by.
    case 0x40000000u:
      return MotionCommandClass::Locomotion;
    // Covers any class byte not listed above, for instance 0x12 with YMCA or 0x0D with HighAttack.
    default:
      return MotionCommandClass::Misc;
  }
}

}  // namespace common::motion_command_names
