// The file type catalogue. An archive's directory stores no types: a file's
// type follows from its 32-bit identifier and the kind of archive it is in.
// Portal-style archives (and local-language ones) name types by the top byte
// of the identifier, the "prefix"; cell archives number landblocks and indoor
// cells in the low 16 bits, the "suffix". Bits 16-23 never matter.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "ostrel_dat/dat_header.hpp"

namespace ostrel_dat {

// Every type that comes from a prefix has that prefix as its value; prefix
// 0x07 is a second prefix for Texture. Custom and MotionKinematics are never
// produced by classification.
enum class DatFileType : std::uint32_t {
  Model = 0x01,
  SetupModel = 0x02,
  Animation = 0x03,
  Palette = 0x04,
  SurfaceTexture = 0x05,
  Texture = 0x06,
  Surface = 0x08,
  MotionTable = 0x09,
  Audio = 0x0A,
  EnvCell = 0x0D,
  Table = 0x0E,
  PaletteSet = 0x0F,
  Clothing = 0x10,
  DegradeInfo = 0x11,
  Scene = 0x12,
  Region = 0x13,
  Keymap = 0x14,
  RenderTexture = 0x15,
  RenderMaterial = 0x16,
  MaterialModifier = 0x17,
  MaterialInstance = 0x18,
  RenderMesh = 0x19,
  SoundTable = 0x20,
  Layout = 0x21,
  EnumMapper = 0x22,
  StringTable = 0x23,
  StringTableString = 0x24,
  DataIDMapper = 0x25,
  ActionMap = 0x26,
  DualDataIDMapper = 0x27,
  CombatManeuverTable = 0x30,
  LanguageString = 0x31,
  ParticleEmitter = 0x32,
  PhysicsScript = 0x33,
  PhysicsScriptTable = 0x34,
  MutateFilter = 0x38,
  MasterProperty = 0x39,
  Font = 0x40,
  StringState = 0x41,
  BSPNodeType = 0x42,
  DatabaseProperties = 0x78,
  Custom = 0xFFFFFF00,
  MotionKinematics = 0xFFFFFF01,
  Landblock = 0xFE,
  LandblockInfo = 0xFF,
  IndoorCell = 0xFD,
  Iteration = 0xFE01,
  Unknown = 0x00,
};

// One file type of the catalogue.
struct FileTypeInfo {
  DatFileType type;
  std::string_view name;  // the enumerator's name, e.g. "StringTable"
  bool classified;        // some identifier classifies as it (not Custom, MotionKinematics)
};

// Every file type, in declaration order: the types a prefix names by
// ascending prefix, then Custom, MotionKinematics, the cell archives' types,
// Iteration and Unknown. The names of to_string and parse_file_type.
inline constexpr FileTypeInfo kFileTypes[] = {
    {DatFileType::Model, "Model", true},
    {DatFileType::SetupModel, "SetupModel", true},
    {DatFileType::Animation, "Animation", true},
    {DatFileType::Palette, "Palette", true},
    {DatFileType::SurfaceTexture, "SurfaceTexture", true},
    {DatFileType::Texture, "Texture", true},
    {DatFileType::Surface, "Surface", true},
    {DatFileType::MotionTable, "MotionTable", true},
    {DatFileType::Audio, "Audio", true},
    {DatFileType::EnvCell, "EnvCell", true},
    {DatFileType::Table, "Table", true},
    {DatFileType::PaletteSet, "PaletteSet", true},
    {DatFileType::Clothing, "Clothing", true},
    {DatFileType::DegradeInfo, "DegradeInfo", true},
    {DatFileType::Scene, "Scene", true},
    {DatFileType::Region, "Region", true},
    {DatFileType::Keymap, "Keymap", true},
    {DatFileType::RenderTexture, "RenderTexture", true},
    {DatFileType::RenderMaterial, "RenderMaterial", true},
    {DatFileType::MaterialModifier, "MaterialModifier", true},
    {DatFileType::MaterialInstance, "MaterialInstance", true},
    {DatFileType::RenderMesh, "RenderMesh", true},
    {DatFileType::SoundTable, "SoundTable", true},
    {DatFileType::Layout, "Layout", true},
    {DatFileType::EnumMapper, "EnumMapper", true},
    {DatFileType::StringTable, "StringTable", true},
    {DatFileType::StringTableString, "StringTableString", true},
    {DatFileType::DataIDMapper, "DataIDMapper", true},
    {DatFileType::ActionMap, "ActionMap", true},
    {DatFileType::DualDataIDMapper, "DualDataIDMapper", true},
    {DatFileType::CombatManeuverTable, "CombatManeuverTable", true},
    {DatFileType::LanguageString, "LanguageString", true},
    {DatFileType::ParticleEmitter, "ParticleEmitter", true},
    {DatFileType::PhysicsScript, "PhysicsScript", true},
    {DatFileType::PhysicsScriptTable, "PhysicsScriptTable", true},
    {DatFileType::MutateFilter, "MutateFilter", true},
    {DatFileType::MasterProperty, "MasterProperty", true},
    {DatFileType::Font, "Font", true},
    {DatFileType::StringState, "StringState", true},
    {DatFileType::BSPNodeType, "BSPNodeType", true},
    {DatFileType::DatabaseProperties, "DatabaseProperties", true},
    {DatFileType::Custom, "Custom", false},
    {DatFileType::MotionKinematics, "MotionKinematics", false},
    {DatFileType::Landblock, "Landblock", true},
    {DatFileType::LandblockInfo, "LandblockInfo", true},
    {DatFileType::IndoorCell, "IndoorCell", true},
    {DatFileType::Iteration, "Iteration", true},
    {DatFileType::Unknown, "Unknown", true},
};

// The type named by an identifier's top byte; Unknown for unlisted prefixes.
DatFileType classify_portal_prefix(std::uint8_t prefix) noexcept;

// The type judged by the identifier alone, for archives of unknown kind:
// 0xFFFF0001 is Iteration; suffixes 0xFFFF and 0xFFFE are the landblock types
// whatever the prefix; then a listed prefix decides; then any other non-zero
// suffix is an IndoorCell; the rest is Unknown.
DatFileType from_id(std::uint32_t id) noexcept;

// The type within an archive of the given kind. 0xFFFF0001 is Iteration in
// every kind; Portal and Local archives go by the prefix only, Cell archives
// by the suffix only, and archives of Unknown kind by from_id.
DatFileType from_id_in_dat(std::uint32_t id, DatKind dat_kind) noexcept;

// The enumerator's name, e.g. "StringTable"; empty for a value that names no
// enumerator.
std::string_view to_string(DatFileType type) noexcept;

// The enumerator with the given name, compared ignoring ASCII case, so that
// "stringtable" and "StringTable" both give StringTable.
std::optional<DatFileType> parse_file_type(std::string_view name) noexcept;

// Writes the name, or the value in hexadecimal for a value that names no
// enumerator.
std::ostream& operator<<(std::ostream& os, DatFileType type);

}  // namespace ostrel_dat
