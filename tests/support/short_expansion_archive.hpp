// An archive whose files each cost an expansion far more memory than they
// give: 61 compressed entries share one 4 MiB payload that declares
// 0xFFFFFFFF bytes and ends at once. Expanding one reserves what 4 MiB of
// tokens could produce (about 35 MB) and yields nothing, so a cache that
// counts what its files hold in use, instead of what they hold, grows by
// that much per file.
#pragma once

#include <cstdint>
#include <vector>

namespace ostrel_dat::fixture {

struct ShortExpansionArchive {
  std::vector<std::uint8_t> bytes;  // about 4.2 MB
  std::vector<std::uint32_t> ids;   // the 61 files, ascending
};

ShortExpansionArchive short_expansion_archive();

}  // namespace ostrel_dat::fixture
