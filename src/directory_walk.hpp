// The directory walk: the archive's tree of directory nodes, read into the
// file index.
#pragma once

#include <cstdint>
#include <expected>
#include <unordered_map>

#include "ostrel_dat/byte_source.hpp"
#include "ostrel_dat/dat_error.hpp"
#include "ostrel_dat/dat_file_entry.hpp"
#include "ostrel_dat/dat_header.hpp"

namespace ostrel_dat::detail {

// Reads the tree from header.root_offset (0: an empty directory) depth first
// in pre-order; for a repeated identifier the entry met last wins. Errors:
// those of gather_chain, BinRead for a node that counts more entries than fit
// in it, Corruption for a node reached a second time.
[[nodiscard]] std::expected<std::unordered_map<std::uint32_t, DatFileEntry>, DatError>
read_directory(const ByteSource& source, const DatHeader& header);

}  // namespace ostrel_dat::detail
