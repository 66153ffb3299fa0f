/*
 * Checks how a 32-bit file id becomes a DatFileType. classify_portal_prefix looks only at the top
 * byte. from_id_in_dat also weighs the low 16 bits and the archive kind, and from_id behaves like
 * from_id_in_dat with DatKind::Unknown. Type names are checked in both directions, and the
 * kFileTypes catalogue is checked against the set of types that classification can actually yield.
 * The enum, the catalogue, the count of 48 and these tables must change together, or a case here
 * fails.
 */
#include "ostrel_dat/file_type.hpp"

#include <catch2/catch.hpp>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>

using ostrel_dat::DatFileType;
using ostrel_dat::DatKind;

// Read the rows as precedence. Portal and local archives go by the prefix alone, and a cell
// archive goes by the low 16 bits, 0xFFFF0001 apart. With no kind, a 0xFFFF or 0xFFFE suffix wins,
// then a listed prefix, then the cell numbering, where suffix 0 gives Unknown. So 0x0600FFFF gives
// Texture, Landblock, Texture and Landblock.
TEST_CASE("identifiers classify by the rules of each archive kind", "[file_type]") {
  using T = DatFileType;
  // The last column is both from_id and from_id_in_dat with an Unknown kind.
  const auto [id, portal, cell, local, unknown] = GENERATE(table<std::uint32_t, T, T, T, T>({
      {0x2300000A, T::StringTable, T::IndoorCell, T::StringTable, T::StringTable},
      {0xFFFF0001, T::Iteration, T::Iteration, T::Iteration, T::Iteration},
      // Landblock suffixes beat any prefix only when the kind is unknown.
      {0x0600FFFF, T::Texture, T::Landblock, T::Texture, T::Landblock},
      {0x7800FFFE, T::DatabaseProperties, T::LandblockInfo, T::DatabaseProperties,
       T::LandblockInfo},
      {0xFFFFFFFF, T::Unknown, T::Landblock, T::Unknown, T::Landblock},
      {0xFFFFFFFE, T::Unknown, T::LandblockInfo, T::Unknown, T::LandblockInfo},
      // A listed prefix beats the cell numbering.
      {0x07000001, T::Texture, T::IndoorCell, T::Texture, T::Texture},
      {0x0100FFFD, T::Model, T::IndoorCell, T::Model, T::Model},
      {0x23000000, T::StringTable, T::Unknown, T::StringTable, T::StringTable},
      // Unlisted prefixes fall through to the cell numbering.
      {0xA9000100, T::Unknown, T::IndoorCell, T::Unknown, T::IndoorCell},
      {0xA900FFFD, T::Unknown, T::IndoorCell, T::Unknown, T::IndoorCell},
      {0xA9000000, T::Unknown, T::Unknown, T::Unknown, T::Unknown},
      {0x00000005, T::Unknown, T::IndoorCell, T::Unknown, T::IndoorCell},
      {0xFFFF0002, T::Unknown, T::IndoorCell, T::Unknown, T::IndoorCell},
      {0xFFFF0000, T::Unknown, T::Unknown, T::Unknown, T::Unknown},
      {0x00000000, T::Unknown, T::Unknown, T::Unknown, T::Unknown},
  }));
  CAPTURE(id);
  CHECK(ostrel_dat::from_id_in_dat(id, DatKind::Portal) == portal);
  CHECK(ostrel_dat::from_id_in_dat(id, DatKind::Cell) == cell);
  CHECK(ostrel_dat::from_id_in_dat(id, DatKind::Local) == local);
  CHECK(ostrel_dat::from_id_in_dat(id, DatKind::Unknown) == unknown);
  // from_id is held to the Unknown-kind column in every row.
  CHECK(ostrel_dat::from_id(id) == unknown);
}

TEST_CASE("every prefix maps to its own type, Texture for 0x07, or Unknown", "[file_type]") {
  // These prefixes have no type of their own, so a new enumerator at one of these values must also
  // be taken out of this list.
  const auto unlisted = [](unsigned p) {
    return p == 0x00 || p == 0x0B || p == 0x0C || (p >= 0x1A && p <= 0x1F) ||
           (p >= 0x28 && p <= 0x2F) || (p >= 0x35 && p <= 0x37) || (p >= 0x3A && p <= 0x3F) ||
           (p >= 0x43 && p <= 0x77) || p >= 0x79;
  };
  for (unsigned prefix = 0; prefix < 256; ++prefix) {
    CAPTURE(prefix);
    const DatFileType type = ostrel_dat::classify_portal_prefix(static_cast<std::uint8_t>(prefix));
    if (unlisted(prefix)) {
      CHECK(type == DatFileType::Unknown);
    } else if (prefix == 0x07) {
      CHECK(type == DatFileType::Texture);
    } else {
      // A listed prefix must come back as the enumerator whose value is the prefix itself. 0x07 is
      // the one exception, and it shares Texture.
      CHECK(static_cast<std::uint32_t>(type) == prefix);
    }
  }
}

TEST_CASE("file type names round-trip and parse ignoring case", "[file_type]") {
  int named = 0;
  const auto check_value = [&](std::uint32_t value) {
    const auto type = static_cast<DatFileType>(value);
    const std::string_view name = ostrel_dat::to_string(type);
    if (name.empty()) return;
    ++named;
    CAPTURE(name);
    CHECK(ostrel_dat::parse_file_type(name) == type);
  };
  // Scans every value up to 0xFFFF plus the two high ones, counting only the values that to_string
  // names; an empty name marks a value with no enumerator.
  for (std::uint32_t value = 0; value <= 0xFFFF; ++value)
    check_value(value);
  check_value(0xFFFFFF00);
  check_value(0xFFFFFF01);
  CHECK(named == 48);

  CHECK(ostrel_dat::to_string(DatFileType::StringTable) == "StringTable");
  CHECK(ostrel_dat::to_string(DatFileType::MotionKinematics) == "MotionKinematics");
  CHECK(ostrel_dat::parse_file_type("stringtable") == DatFileType::StringTable);
  CHECK(ostrel_dat::parse_file_type("BSPNODETYPE") == DatFileType::BSPNodeType);
  // Only a whole-name match parses, so one extra trailing letter and the empty string both give no
  // value.
  CHECK_FALSE(ostrel_dat::parse_file_type("StringTables").has_value());
  CHECK_FALSE(ostrel_dat::parse_file_type("").has_value());

  std::ostringstream os;
  // A value without a name prints as its number in upper-case hex with no padding, so 0x0B becomes
  // DatFileType(0xB).
  os << DatFileType::Iteration << ' ' << static_cast<DatFileType>(0x0B);
  CHECK(os.str() == "Iteration DatFileType(0xB)");
}

TEST_CASE("the type catalogue names every type once, and says which ones classify", "[file_type]") {
  // Every outcome of classification: each prefix with each kind of suffix,
  // in each kind of archive.
  std::set<DatFileType> produced;
  for (std::uint32_t prefix = 0; prefix < 256; ++prefix) {
    for (const std::uint32_t suffix : {0x0000U, 0x0001U, 0xFFFDU, 0xFFFEU, 0xFFFFU}) {
      // Prefix 0x23 with suffix 0xFFFD gives 0x2312FFFD. The five suffixes reach the Unknown,
      // IndoorCell, LandblockInfo and Landblock outcomes of the first table.
      const std::uint32_t id = prefix << 24 | 0x00120000U | suffix;
      for (const DatKind kind : {DatKind::Portal, DatKind::Cell, DatKind::Local, DatKind::Unknown})
        produced.insert(ostrel_dat::from_id_in_dat(id, kind));
    }
  }
  // The loop's 0x12 byte keeps the second byte of every id at 0x12, so no id there has 0xFFFF as
  // its top 16 bits and Iteration would never enter the set.
  produced.insert(ostrel_dat::from_id(0xFFFF0001));

  std::set<std::string_view> names;
  std::set<DatFileType> types;
  for (const ostrel_dat::FileTypeInfo& info : ostrel_dat::kFileTypes) {
    CAPTURE(info.name);
    CHECK(ostrel_dat::to_string(info.type) == info.name);
    CHECK(ostrel_dat::parse_file_type(info.name) == info.type);
    // The classified flag must agree with reachability: a type marked classified that no id yields
    // fails here, and so does the reverse.
    CHECK(info.classified == produced.contains(info.type));
    names.insert(info.name);
    types.insert(info.type);
  }
  // Sets as large as the catalogue prove that no name and no type appears twice.
  CHECK(names.size() == std::size(ostrel_dat::kFileTypes));
  CHECK(types.size() == std::size(ostrel_dat::kFileTypes));
  CHECK(types.size() == 48);
}
