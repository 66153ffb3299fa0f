// The archive header record and the archive kind it implies.
#include "ostrel_dat/dat_header.hpp"

#include "ostrel_dat/header_fields.hpp"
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
  // A wrong magic gives Unknown whatever the other fields hold.
  if (magic != kMagic) return DatKind::Unknown;
  // Block size 1024 with dataset 1 is Portal and 256 with dataset 2 is Cell; any other pair with
  // the right magic, such as 1024 with dataset 2, is Local.
  if (block_size == 1024 && dataset == 1) return DatKind::Portal;
  if (block_size == 256 && dataset == 2) return DatKind::Cell;
  return DatKind::Local;
}

std::expected<DatHeader, BinReadError> DatHeader::read(ByteCursor& reader) {
  detail::RecordReader r(reader, "DatHeader");
  DatHeader h;
  for (const HeaderField& field : kHeaderFields) {
    // Each header field is either a u32 member or a byte member; a null `number` means the field
    // is bytes.
    if (field.number != nullptr) {
      auto value = r.u32(field.name);
      if (!value) return std::unexpected(std::move(value.error()));
      h.*field.number = *value;
    } else if (auto ok = r.bytes(field.name, h.*field.bytes); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  return h;
}

}  // namespace ostrel_dat
