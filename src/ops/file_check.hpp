// Verification of one file of an archive: its chain reads in full, a
// compressed payload expands to exactly the size it declares, and a string
// table parses to its last byte and names its own identifier.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "buffer_pool.hpp"
#include "ostrel_dat/file_type.hpp"
#include "ostrel_dat/ops/archive_check.hpp"

namespace ostrel_dat::ops {

struct FileCheck {
  bool compressed = false;
  bool string_table = false;
  std::optional<std::uint32_t> language;  // of a string table that parsed
  std::vector<CheckProblem> problems;
};

// What reading an entry's chain tells, whatever the entry's identifier and
// type: the problems of the chain and of its expansion (without an id), and
// the payload as readers see it when neither has any. Entries that share a
// chain share this.
struct ChainCheck {
  std::vector<CheckProblem> problems;
  std::optional<std::vector<std::uint8_t>> payload;
};

// Reads the chain once; safe to call from several threads on one archive.
// Without `keep_payload` the payload is checked in buffers from `scratch`
// but not kept, and an uncompressed one is not even read: only its chain's
// links are.
ChainCheck check_chain(const DatDatabase& db, const DatFileEntry& entry, bool keep_payload,
                       BufferPool& scratch);

// The whole check of one file, its chain checked already.
FileCheck check_file(const DatFileEntry& entry, DatFileType type, const ChainCheck& chain);

}  // namespace ostrel_dat::ops
