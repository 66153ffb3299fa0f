// The directory entry record.
#include "ostrel_dat/dat_file_entry.hpp"

#include "record_reader.hpp"

namespace ostrel_dat {

std::expected<DatFileEntry, BinReadError> DatFileEntry::read(ByteCursor& reader) {
  detail::RecordReader r(reader, "DatFileEntry");
  DatFileEntry e;
  struct Field {
    // A pointer to member lets one loop fill each field in turn.
    std::uint32_t DatFileEntry::*member;
    std::string_view name;
  };
  // The table's order is the order the six u32 fields are read; reordering it changes the record's
  // layout.
  static constexpr Field kFields[] = {
      {&DatFileEntry::bit_flags, "bit_flags"}, {&DatFileEntry::id, "id"},
      {&DatFileEntry::offset, "offset"},       {&DatFileEntry::size, "size"},
      {&DatFileEntry::timestamp, "timestamp"}, {&DatFileEntry::version, "version"},
  };
  for (const Field& field : kFields) {
    auto value = r.u32(field.name);
    // The first field that fails stops the read, and the error names that field.
    if (!value) return std::unexpected(std::move(value.error()));
    e.*field.member = *value;
  }
  return e;
}

}  // namespace ostrel_dat
