/*
 * Builds the archive specs and byte images the tool tests run on: small helpers make payloads
 * (literal LZSS, byte sequences, string tables), and each builder assembles FileSpec lists for
 * fixture::build_archive, some then corrupting the built bytes at a file's offset. FileSpec
 * aggregates here read as id, data, a flag asking the builder to compress, flags, timestamp and
 * version; compressed_literals instead supplies ready compressed bytes with extra_flags set.
 */
#include "tool_archives.hpp"

#include <string_view>

namespace ostrel_dat::tool_test {

using fixture::ArchiveSpec;
using fixture::FileSpec;
using fixture::StringTableSpec;
using fixture::utf16_from_utf8;

std::vector<std::uint8_t> literal_lzss(std::span<const std::uint8_t> data) {
  // The first four bytes are reserved for the declared size, filled in just below.
  std::vector<std::uint8_t> out(4);
  fixture::put_u32(out, 0, static_cast<std::uint32_t>(data.size()));
  for (std::size_t i = 0; i < data.size(); ++i) {
    // A zero control byte opens each group of eight, so 16 bytes give 4 + 16 + 2 = 22 bytes, as
    // listed for 0x06000020.
    if (i % 8 == 0) out.push_back(0);
    out.push_back(data[i]);
  }
  return out;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

StringTableSpec keys_table(std::uint32_t id) {
  return {id,
          1,
          0,
          {{0x014152D5, 0, {utf16_from_utf8("Left Alt")}, {}, 0},
           {0x04CD833C, 0, {utf16_from_utf8("Left Ctrl")}, {}, 0}}};
}

namespace {

FileSpec compressed_literals(std::uint32_t id, std::span<const std::uint8_t> data) {
  FileSpec file;
  file.id = id;
  file.data = literal_lzss(data);
  // Marks the prepared bytes as compressed, so they are expanded on reading.
  file.extra_flags = 1;
  return file;
}

std::vector<std::uint8_t> sequence(std::size_t n) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(i);
  return out;
}

}  // namespace

ArchiveSpec healthy_spec() {
  // Entry 0x10 comes before 0x05: entries are written in the order given, not sorted.
  const StringTableSpec odd_texts{
      0x23000001,
      1,
      0,
      {{0x00000010,
        0x0600001F,
        {utf16_from_utf8("line1\nline2\t\"q\" \\ Gr\u00FC\u00DFe \u2713\x1B[2J"),
         utf16_from_utf8("second")},
        {1, 0x0600001F},
        1},
       {0x00000005, 0, {}, {}, 0}}};
  ArchiveSpec spec;
  FileSpec model{0x01000001, {}, false, 0x100, 7, 0};
  FileSpec texture{0x0600001F, sequence(100), false, 0, 1234, 1};
  FileSpec packed = compressed_literals(0x06000020, bytes_of("compressed texel"));
  packed.timestamp = 1235;
  FileSpec odd{0x23000001, fixture::encode_string_table(odd_texts), false, 0, 0, 0};
  spec.files = {
      model, texture, packed, odd,
      compressed_literals(0x2300000A, fixture::encode_string_table(keys_table(0x2300000A)))};
  return spec;
}

std::vector<std::uint8_t> damaged_archive() {
  ArchiveSpec spec;
  FileSpec chain{0x06000001, sequence(2000), false, 0, 0, 0};
  FileSpec short_expansion = compressed_literals(0x06000002, bytes_of("ten bytes!"));
  // The declared size is raised to 20 while the literals still hold only the ten bytes of text.
  fixture::put_u32(short_expansion.data, 0, 20);
  FileSpec intact = compressed_literals(0x06000003, bytes_of("intact"));
  auto trailing = fixture::encode_string_table(keys_table(0x23000002));
  // The single extra byte after the table's last entry.
  trailing.push_back(0);
  FileSpec trailing_byte{0x23000002, trailing, false, 0, 0, 0};
  // The payload names 0x23000005 while the directory stores it under 0x23000004.
  FileSpec wrong_id{0x23000004, fixture::encode_string_table(keys_table(0x23000005)), false, 0, 0,
                    0};
  FileSpec good_table{0x2300000A, fixture::encode_string_table(keys_table(0x2300000A)), true, 0, 0,
                      0};
  spec.files = {chain, short_expansion, intact, trailing_byte, wrong_id, good_table};
  auto built = fixture::build_archive(spec);
  // Overwrites the first four bytes at the file's offset, the link to its next block, with a value
  // past the end of this small archive.
  fixture::put_u32(built.bytes, built.entries.at(0x06000001).offset, 0xFFFFFF00);
  return built.bytes;
}

namespace {

FileSpec plain(std::uint32_t id, std::string_view text) {
  return {id, bytes_of(text), false, 0, 0, 0};
}

StringTableSpec diff_table(bool newer) {
  StringTableSpec table{0x23000001, 1, 0, {}};
  table.entries.push_back({0x10, 0, {u"Same"}, {}, 0});
  table.entries.push_back({0x11, 0, {newer ? u"New text" : u"Old text"}, {}, 0});
  if (!newer) table.entries.push_back({0x12, 0, {u"Gone"}, {}, 0});
  if (newer) table.entries.push_back({0x13, 0, {u"Fresh"}, {}, 0});
  table.entries.push_back({0x14, 0, {u"Vars"}, {newer ? 2U : 1U}, 0});
  table.entries.push_back({0x15, 0, {u"A", newer ? u"b" : u"B"}, {}, 0});
  return table;
}

FileSpec table_file(const StringTableSpec& table) {
  return {table.id, fixture::encode_string_table(table), false, 0, 0, 0};
}

StringTableSpec one_key_table(std::uint32_t id, std::uint32_t key, const char16_t* text) {
  return {id, 1, 0, {{key, 0, {text}, {}, 0}}};
}

// Files whose content is the same in both versions.
std::vector<FileSpec> diff_common_files() {
  return {plain(0x01000001, "model"),
          {0x06000001, sequence(3000), false, 0, 0, 0},
          table_file(keys_table(0x23000002))};
}

}  // namespace

ArchiveSpec diff_old_spec() {
  // Given to the builder as plain bytes with the compress flag, while the new version stores
  // literal LZSS of the same text, so the stored bytes differ and the content does not.
  const auto recompressed = bytes_of("abcabcabcabcabcabcabcabc");
  ArchiveSpec spec;
  spec.files = diff_common_files();
  spec.files.push_back(plain(0x06000002, "old texel"));
  spec.files.push_back(plain(0x06000003, "removed texel"));
  spec.files.push_back({0x06000005, recompressed, true, 0, 0, 0});
  spec.files.push_back(plain(0x06000006, "plain, then packed"));
  spec.files.push_back({0x06000007, bytes_of("restamped"), false, 0, 10, 1});
  spec.files.push_back({0x06000008, bytes_of("reflagged"), false, 0x100, 0, 0});
  // The same stored bytes, read plain here and expanded in the new archive.
  spec.files.push_back({0x06000009, literal_lzss(bytes_of("flag only")), false, 0, 0, 0});
  spec.files.push_back(table_file(diff_table(false)));
  spec.files.push_back(table_file(one_key_table(0x23000003, 0x30, u"Old table")));
  return spec;
}

ArchiveSpec diff_new_spec() {
  ArchiveSpec spec;
  // A different tree shape, and different offsets for every file.
  spec.max_entries_per_node = 3;
  spec.files = diff_common_files();
  spec.files.push_back(plain(0x06000002, "new texel!"));
  spec.files.push_back(plain(0x06000004, "added texel"));
  spec.files.push_back(compressed_literals(0x06000005, bytes_of("abcabcabcabcabcabcabcabc")));
  // The same bytes as the old plain copy, now with the builder's compress flag.
  spec.files.push_back({0x06000006, bytes_of("plain, then packed"), true, 0, 0, 0});
  spec.files.push_back({0x06000007, bytes_of("restamped"), false, 0, 11, 2});
  spec.files.push_back({0x06000008, bytes_of("reflagged"), false, 0x200, 0, 0});
  spec.files.push_back(compressed_literals(0x06000009, bytes_of("flag only")));
  spec.files.push_back(table_file(diff_table(true)));
  spec.files.push_back(table_file(one_key_table(0x23000004, 0x40, u"New table")));
  return spec;
}

std::vector<std::uint8_t> many_files_archive(std::size_t count) {
  ArchiveSpec spec;
  // Five entries per node forces a deep tree even for a few dozen files.
  spec.max_entries_per_node = 5;
  std::vector<std::uint32_t> broken;
  for (std::size_t i = 0; i < count; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    // Multiples of 11 are tested first, so i = 33 is a table with a trailing byte, not an intact
    // one, and is stored plain since 33 is odd.
    if (i % 11 == 0) {
      auto table = fixture::encode_string_table(keys_table(0x23000000 | n));
      table.push_back(0xFF);
      spec.files.push_back({0x23000000 | n, table, i % 2 == 0, 0, 0, 0});
    } else if (i % 3 == 0) {
      spec.files.push_back({0x23000000 | n,
                            fixture::encode_string_table(keys_table(0x23000000 | n)), true, 0, 0,
                            0});
    } else {
      spec.files.push_back({0x06000000 | n, sequence(1500 + i), i % 2 == 0, 0, 0, 0});
      // Only uncompressed ones span two blocks, so only they have a link to break.
      if (i % 7 == 0 && i % 2 == 1) broken.push_back(0x06000000 | n);
    }
  }
  auto built = fixture::build_archive(spec);
  // Each listed file gets the same past-the-end first link as in damaged_archive.
  for (std::uint32_t id : broken) {
    fixture::put_u32(built.bytes, built.entries.at(id).offset, 0xFFFFFF00);
  }
  return built.bytes;
}

}  // namespace ostrel_dat::tool_test
