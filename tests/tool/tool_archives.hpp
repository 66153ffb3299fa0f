// The archives the tool tests run on, written to temporary files.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/fixture.hpp"

namespace ostrel_dat::tool_test {

// A compressed payload made of literals only: the declared size, then a
// zero control byte before every eight bytes. Its length is known in advance
// (4 + n + ceil(n / 8)), which keeps stored sizes in golden outputs
// independent of how well the fixture compressor does.
std::vector<std::uint8_t> literal_lzss(std::span<const std::uint8_t> data);

std::vector<std::uint8_t> bytes_of(std::string_view text);

// The "Left Alt" / "Left Ctrl" table.
fixture::StringTableSpec keys_table(std::uint32_t id);

// A healthy local-language archive of five files:
//   0x01000001 Model        empty, flags 0x100, timestamp 7
//   0x0600001F Texture      bytes 0..99, timestamp 1234, version 1
//   0x06000020 Texture      16 bytes stored as literal LZSS (22 bytes), timestamp 1235
//   0x23000001 StringTable  control characters, non-ASCII text, two texts and
//                           variables in one entry, an entry without texts
//   0x2300000A StringTable  keys_table, stored as literal LZSS
fixture::ArchiveSpec healthy_spec();

// An archive in which four files are damaged and two are not:
//   0x06000001 Texture      its chain's first link points past the end
//   0x06000002 Texture      compressed, declares 20 bytes, expands to 10
//   0x06000003 Texture      compressed, intact
//   0x23000002 StringTable  one byte after the table's last entry
//   0x23000004 StringTable  stored under 0x23000004, names itself 0x23000005
//   0x2300000A StringTable  intact
std::vector<std::uint8_t> damaged_archive();

// Two versions of one local archive that differ in known ways. Both hold
// 0x01000001 (Model), 0x06000001 (Texture, three blocks) and 0x23000002
// (StringTable) unchanged, at different offsets. From old to new:
//   0x06000002 Texture      changed: "old texel" -> "new texel!"
//   0x06000003 Texture      removed
//   0x06000004 Texture      added
//   0x06000005 Texture      recompressed: same content, other stored bytes
//   0x06000006 Texture      stored compressed instead of plain
//   0x06000007 Texture      timestamp 10 -> 11 and version 1 -> 2
//   0x06000008 Texture      flags 0x100 -> 0x200
//   0x23000001 StringTable  changed; its keys:
//                             0x10 same in both
//                             0x11 "Old text" -> "New text"
//                             0x12 removed ("Gone")
//                             0x13 added ("Fresh")
//                             0x14 variables 1 -> 2, same text "Vars"
//                             0x15 second of two texts "B" -> "b"
//   0x23000003 StringTable  removed, with its key 0x30 ("Old table")
//   0x23000004 StringTable  added, with its key 0x40 ("New table")
fixture::ArchiveSpec diff_old_spec();
fixture::ArchiveSpec diff_new_spec();

// `count` files of assorted types, every seventh with a broken chain and
// every eleventh a string table with a trailing byte, spread over a deep
// directory tree: enough work for several threads to interleave.
std::vector<std::uint8_t> many_files_archive(std::size_t count);

}  // namespace ostrel_dat::tool_test
