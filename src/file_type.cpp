/*
 * Maps 32-bit file ids to file types, and turns types into names and names back into types. Portal
 * and local ids are classified by their top byte, through a 256-entry table built at compile time.
 * Cell ids are classified by their low 16 bits. from_id_in_dat picks one of these rules from the
 * archive kind. When the kind is unknown, from_id combines them: the two landblock suffixes first,
 * then the prefix, then any nonzero suffix. Names come from kFileTypes, which is searched linearly
 * in both directions.
 */
#include "ostrel_dat/file_type.hpp"

#include <array>
#include <cstdio>
#include <ostream>

namespace ostrel_dat {
namespace {

// The types that a prefix names, each under its own value as prefix.
constexpr DatFileType kPrefixTypes[] = {
    DatFileType::Model,
    DatFileType::SetupModel,
    DatFileType::Animation,
    DatFileType::Palette,
    DatFileType::SurfaceTexture,
    DatFileType::Texture,
    DatFileType::Surface,
    DatFileType::MotionTable,
    DatFileType::Audio,
    DatFileType::EnvCell,
    DatFileType::Table,
    DatFileType::PaletteSet,
    DatFileType::Clothing,
    DatFileType::DegradeInfo,
    DatFileType::Scene,
    DatFileType::Region,
    DatFileType::Keymap,
    DatFileType::RenderTexture,
    DatFileType::RenderMaterial,
    DatFileType::MaterialModifier,
    DatFileType::MaterialInstance,
    DatFileType::RenderMesh,
    DatFileType::SoundTable,
    DatFileType::Layout,
    DatFileType::EnumMapper,
    DatFileType::StringTable,
    DatFileType::StringTableString,
    DatFileType::DataIDMapper,
    DatFileType::ActionMap,
    DatFileType::DualDataIDMapper,
    DatFileType::CombatManeuverTable,
    DatFileType::LanguageString,
    DatFileType::ParticleEmitter,
    DatFileType::PhysicsScript,
    DatFileType::PhysicsScriptTable,
    DatFileType::MutateFilter,
    DatFileType::MasterProperty,
    DatFileType::Font,
    DatFileType::StringState,
    DatFileType::BSPNodeType,
    DatFileType::DatabaseProperties,
};

// One entry per possible prefix, so classification is a single load.
constexpr std::array<DatFileType, 256> kPrefixTable = [] {
  std::array<DatFileType, 256> table{};
  // Any prefix not listed stays Unknown, and the classifiers read that as no match.
  table.fill(DatFileType::Unknown);
  for (const DatFileType type : kPrefixTypes)
    table[static_cast<std::uint32_t>(type)] = type;
  // The one prefix whose type has another value: a second prefix for textures.
  table[0x07] = DatFileType::Texture;
  return table;
}();

// Both classifiers check this id before any other rule, so it is Iteration whatever its prefix or
// suffix would say.
constexpr std::uint32_t kIterationId = 0xFFFF0001;

constexpr std::uint8_t prefix_of(std::uint32_t id) noexcept {
  return static_cast<std::uint8_t>(id >> 24);
}

constexpr std::uint16_t suffix_of(std::uint32_t id) noexcept {
  return static_cast<std::uint16_t>(id & 0xFFFFU);
}

// Cell archives number a landblock's cells from 1 and keep the landblock's
// own records at the top two suffixes.
constexpr DatFileType classify_cell_suffix(std::uint16_t suffix) noexcept {
  switch (suffix) {
    case 0xFFFF:
      return DatFileType::Landblock;
    case 0xFFFE:
      return DatFileType::LandblockInfo;
    case 0x0000:
      return DatFileType::Unknown;
    default:
      return DatFileType::IndoorCell;
  }
}

constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

DatFileType classify_portal_prefix(std::uint8_t prefix) noexcept {
  return kPrefixTable[prefix];
}

DatFileType from_id(std::uint32_t id) noexcept {
  if (id == kIterationId) return DatFileType::Iteration;
  const std::uint16_t suffix = suffix_of(id);
  // The suffix is checked before the prefix: 0x0102FFFF is a Landblock whatever type prefix 0x01
  // names.
  if (suffix == 0xFFFF) return DatFileType::Landblock;
  if (suffix == 0xFFFE) return DatFileType::LandblockInfo;
  const DatFileType portal_guess = classify_portal_prefix(prefix_of(id));
  if (portal_guess != DatFileType::Unknown) return portal_guess;
  // If the prefix is unknown, a nonzero suffix is taken as an indoor cell, and suffix 0 stays
  // Unknown.
  return suffix != 0 ? DatFileType::IndoorCell : DatFileType::Unknown;
}

DatFileType from_id_in_dat(std::uint32_t id, DatKind dat_kind) noexcept {
  if (id == kIterationId) return DatFileType::Iteration;
  switch (dat_kind) {
    case DatKind::Portal:
    case DatKind::Local:
      // Here only the prefix counts, so suffixes 0xFFFF and 0xFFFE do not make an id a landblock.
      return classify_portal_prefix(prefix_of(id));
    case DatKind::Cell:
      return classify_cell_suffix(suffix_of(id));
    // An unknown kind leaves the switch and falls to from_id's combined guess.
    case DatKind::Unknown:
      break;
  }
  return from_id(id);
}

std::string_view to_string(DatFileType type) noexcept {
  for (const FileTypeInfo& info : kFileTypes) {
    // The first match wins. A type that is not listed gives an empty view, which operator<< tests
    // for.
    if (info.type == type) return info.name;
  }
  return {};
}

std::optional<DatFileType> parse_file_type(std::string_view name) noexcept {
  for (const FileTypeInfo& info : kFileTypes) {
    // Only ASCII letters are folded, so the other bytes must match exactly.
    if (equal_ignoring_ascii_case(info.name, name)) return info.type;
  }
  return std::nullopt;
}

std::ostream& operator<<(std::ostream& os, DatFileType type) {
  const std::string_view name = to_string(type);
  if (!name.empty()) return os << name;
  char text[24];
  // 24 bytes fit the prefix (14 characters), eight hex digits of a 32-bit unsigned, the closing
  // parenthesis and the terminator.
  std::snprintf(text, sizeof text, "DatFileType(0x%X)", static_cast<unsigned>(type));
  return os << text;
}

}  // namespace ostrel_dat
