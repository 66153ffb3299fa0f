// The archive header record and the archive kind it implies.
#include "ostrel_dat/dat_header.hpp"

#include "record_reader.hpp"

namespace ostrel_dat {

std::string_view to_string(DatKind kind) noexcept {
  switch (kind) {
    case DatKind::Portal:
      return "Portal";
    case DatKind::Cell:
      return "Cell";
    case DatKind::Local:
      return "Local";
    case DatKind::Unknown:
      return "Unknown";
  }
  return "Unknown";
}

DatKind DatHeader::dat_kind() const noexcept {
  if (magic != kMagic) return DatKind::Unknown;
  if (block_size == 1024 && dataset == 1) return DatKind::Portal;
  if (block_size == 256 && dataset == 2) return DatKind::Cell;
  return DatKind::Local;
}

std::expected<DatHeader, BinReadError> DatHeader::read(ByteCursor& reader) {
  detail::RecordReader r(reader, "DatHeader");
  DatHeader h;
  struct Field {
    std::uint32_t DatHeader::*member;
    std::string_view name;
  };
  // The fields before version_string, in stored order.
  static constexpr Field kLeading[] = {
      {&DatHeader::magic, "magic"},
      {&DatHeader::block_size, "block_size"},
      {&DatHeader::file_size, "file_size"},
      {&DatHeader::dataset, "dataset"},
      {&DatHeader::subset, "subset"},
      {&DatHeader::free_head, "free_head"},
      {&DatHeader::free_tail, "free_tail"},
      {&DatHeader::free_count, "free_count"},
      {&DatHeader::root_offset, "root_offset"},
      {&DatHeader::new_lru, "new_lru"},
      {&DatHeader::old_lru, "old_lru"},
      {&DatHeader::use_lru, "use_lru"},
      {&DatHeader::master_map_id, "master_map_id"},
      {&DatHeader::engine_version, "engine_version"},
      {&DatHeader::game_version, "game_version"},
  };
  for (const Field& field : kLeading) {
    auto value = r.u32(field.name);
    if (!value) return std::unexpected(std::move(value.error()));
    h.*field.member = *value;
  }
  if (auto ok = r.bytes("version_string", h.version_string); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  auto minor = r.u32("version_minor");
  if (!minor) return std::unexpected(std::move(minor.error()));
  h.version_minor = *minor;
  return h;
}

}  // namespace ostrel_dat
