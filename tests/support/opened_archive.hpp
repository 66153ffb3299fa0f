// An archive image opened by one way of reading, with what it reads from
// kept alive beside it: the file written for it, or its bytes in memory.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "support/temp_file.hpp"

namespace ostrel_dat::fixture {

// Every way of reading; tests that open archives run once per way.
inline const std::vector<ReadMethod> kEveryReadMethod = {ReadMethod::PositionedReads,
                                                         ReadMethod::MemoryMap, ReadMethod::Memory};

// The same with reading ahead as well: every way whose reads differ.
inline const std::vector<OpenOptions> kEveryWayOfReading = {
    {ReadMethod::PositionedReads}, {ReadMethod::PositionedReads, /*read_ahead=*/true},
    {ReadMethod::MemoryMap}, {ReadMethod::Memory}};

class OpenedArchive {
 public:
  // ReadMethod::Memory opens the bytes in place; the other methods open a
  // file holding them.
  OpenedArchive(std::vector<std::uint8_t> image, ReadMethod method);
  OpenedArchive(std::vector<std::uint8_t> image, OpenOptions options);
  OpenedArchive(const OpenedArchive&) = delete;
  OpenedArchive& operator=(const OpenedArchive&) = delete;

  const std::expected<DatDatabase, DatError>& result() const { return db_; }
  // REQUIRES: the archive opened.
  const DatDatabase& db() const { return *db_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::optional<TempFile> file_;
  std::expected<DatDatabase, DatError> db_;
};

}  // namespace ostrel_dat::fixture
