// The archives the viewer's API and browser tests serve: an "old" archive
// and a "new" one that differs from it in known ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace ostrel_dat::serve_test {

// Texts that would run script if the page ever inserted them as markup.
inline constexpr const char* kImageText = "<img src=x onerror=alert(1)>";
inline constexpr const char* kScriptText = "<script>alert(2)</script>";

// How many small Model files pad the old archive, so that the file list is
// long enough to need its virtualisation.
inline constexpr std::uint32_t kModelCount = 30000;

// Sizes around the hex view's pages of 4,096 bytes, beside the empty file
// and the one of 10,000 bytes; the first is file 0x06000010.
inline constexpr std::uint32_t kPageEdgeSizes[] = {1, 4095, 4096, 4097};
inline constexpr std::uint32_t kFirstPageEdgeFile = 0x06000010;

inline constexpr std::size_t kLongTextUnits = 160000;

// The old archive, block size 256, a Local archive:
//   0x01000000.. kModelCount Model files of 4 bytes each (the id)
//   0x06000001 Texture      10,000 bytes (three hex pages), 40 blocks
//   0x06000002 Texture      2,000 bytes stored compressed
//   0x06000003 Texture      empty
//   0x06000004 Texture      600 bytes whose chain's first link points past the end
//   0x06000010.. Texture    kPageEdgeSizes: 1, 4,095, 4,096 and 4,097 bytes
//   0x23000001 StringTable  the two script texts (keys 0x100, 0x101), two
//                           variants with variables (0x102), accented text
//                           (0x103), an entry without texts (0x104), and
//                           kLongTextUnits UTF-16 units of words, accents and
//                           emoji (0x105)
//   0x23000002 StringTable  three bytes that are no string table
//   0x23000003 StringTable  450 entries "Entry number N" (N = key), compressed
//   0x2300000A StringTable  0x014152D5 "Left Alt", 0x04CD833C "Left Ctrl"
std::vector<std::uint8_t> old_archive();

// The new archive, the old one with these changes:
//   0x06000003 removed; 0x06000005 added (16 bytes)
//   0x06000001 changed (its first byte)
//   0x06000002 the same bytes stored uncompressed
//   0x23000001 key 0x102's second variant now "%d red apples"
//   0x2300000A key 0x04CD833C now "Left Control", key 0x05000000 "Right Alt"
//              added, key 0x014152D5 removed
std::vector<std::uint8_t> new_archive();

// A hostile archive of about 1 MB for the search: `tables` string tables
// from 0x23000001 on, every one an entry of the same compressed chain, which
// holds one table: a text of kHugeTextUnits 'a's under key 1 and
// kShortTexts texts of kShortTextUnits 'a's under keys 2 on. Expanded, the
// table is 8.8 MB; a search finds it in every entry.
inline constexpr std::size_t kHugeTextUnits = 4'000'000;
inline constexpr std::uint32_t kShortTexts = 200;
inline constexpr std::size_t kShortTextUnits = 4000;
std::vector<std::uint8_t> shared_table_archive(std::uint32_t tables);

// Writes old.dat and new.dat into `dir`.
void write_archives(const std::filesystem::path& dir);

}  // namespace ostrel_dat::serve_test
