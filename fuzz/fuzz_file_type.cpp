// File type classification over identifiers taken four bytes at a time, and
// name lookup over the raw input. The functions are total, so the target
// checks the relations between them: Unknown-kind archives use from_id,
// Portal and Local agree, each kind looks only at its part of the
// identifier, and every result has a name that parses back to it.
#include <cctype>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "ostrel_dat/file_type.hpp"

using namespace ostrel_dat;

namespace {

constexpr std::uint32_t kIteration = 0xFFFF0001;

void check_named(DatFileType type) {
  const std::string_view name = to_string(type);
  FUZZ_CHECK(!name.empty());
  FUZZ_CHECK(parse_file_type(name) == type);
}

void check_id(std::uint32_t id) {
  const auto prefix = static_cast<std::uint8_t>(id >> 24);
  const auto portal = from_id_in_dat(id, DatKind::Portal);
  const auto cell = from_id_in_dat(id, DatKind::Cell);
  const auto loose = from_id(id);
  FUZZ_CHECK(from_id_in_dat(id, DatKind::Local) == portal);
  FUZZ_CHECK(from_id_in_dat(id, DatKind::Unknown) == loose);
  if (id == kIteration) {
    FUZZ_CHECK(portal == DatFileType::Iteration && cell == DatFileType::Iteration &&
               loose == DatFileType::Iteration);
    return;
  }
  // Portal archives go by the prefix alone: any other low bits give the same.
  FUZZ_CHECK(portal == classify_portal_prefix(prefix));
  // Cell archives go by the suffix alone and know four types only.
  FUZZ_CHECK(cell == DatFileType::Landblock || cell == DatFileType::LandblockInfo ||
             cell == DatFileType::IndoorCell || cell == DatFileType::Unknown);
  const std::uint32_t other_prefix = (id & 0xFFFFU) | ((id >> 16) ^ 0x5A5AU) << 16;
  if (other_prefix != kIteration) FUZZ_CHECK(from_id_in_dat(other_prefix, DatKind::Cell) == cell);
  // Without a kind, a landblock suffix wins, then a listed prefix, then the
  // cell numbering.
  if (cell == DatFileType::Landblock || cell == DatFileType::LandblockInfo) {
    FUZZ_CHECK(loose == cell);
  } else if (portal != DatFileType::Unknown) {
    FUZZ_CHECK(loose == portal);
  } else {
    FUZZ_CHECK(loose == cell);
  }
  // A listed prefix names its own type, except the second texture prefix.
  FUZZ_CHECK(portal == DatFileType::Unknown || static_cast<std::uint32_t>(portal) == prefix ||
             (prefix == 0x07 && portal == DatFileType::Texture));
  for (const auto type : {portal, cell, loose})
    check_named(type);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + 4 <= size; i += 4) {
    check_id(std::uint32_t{data[i]} | std::uint32_t{data[i + 1]} << 8 |
             std::uint32_t{data[i + 2]} << 16 | std::uint32_t{data[i + 3]} << 24);
  }
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  if (const auto parsed = parse_file_type(name))
    FUZZ_CHECK(equal_ignoring_case(to_string(*parsed), name));
  return 0;
}
