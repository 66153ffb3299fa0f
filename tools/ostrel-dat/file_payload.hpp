// A file's bytes as readers see them (what `cat` writes): the stored bytes,
// expanded when the entry marks them compressed. The commands that compare,
// hash or search whole archives fetch through here.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat::cli {

// The size a file has once expanded: its stored size, or for a compressed
// file the size its payload declares; nothing when that cannot be read.
std::optional<std::uint32_t> declared_size(const DatDatabase& db, const DatFileEntry& entry);

// The expanded bytes of `entry`'s file; safe to call from several threads.
std::expected<std::vector<std::uint8_t>, DatError> fetch_expanded(const DatDatabase& db,
                                                                  const DatFileEntry& entry);

}  // namespace ostrel_dat::cli
