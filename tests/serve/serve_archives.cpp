/*
 * Builds the archives the serve tests run against. old_spec describes models, textures, same-size
 * edge files and string tables; new_archive copies that description and changes a few files, so
 * the two differ in known ways. Both images then get the first block link of 0x06000004
 * overwritten so that its chain leaves the file. shared_table_archive builds a separate image in
 * which many directory entries point at one compressed string table chain, and write_archives
 * saves the old and new images to a directory.
 */
#include "serve_archives.hpp"

#include <string>

#include "support/fixture.hpp"

namespace ostrel_dat::serve_test {
namespace {

using fixture::ArchiveSpec;
using fixture::FileSpec;
using fixture::StringTableEntrySpec;
using fixture::StringTableSpec;
using fixture::utf16_from_utf8;

// Byte i is i * 7 + seed modulo 256, so seed 1 gives 1, 8, 15, and so on; different seeds give
// distinguishable contents.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return out;
}

// Each UTF-8 text becomes one UTF-16 variant, in order; an empty list gives an entry with no
// variants.
StringTableEntrySpec text_entry(std::uint32_t key, std::vector<std::string> texts,
                                std::vector<std::uint32_t> variables = {}) {
  StringTableEntrySpec entry;
  entry.key = key;
  for (const std::string& t : texts)
    entry.strings.push_back(utf16_from_utf8(t));
  entry.variables = std::move(variables);
  return entry;
}

std::vector<std::uint8_t> table(std::uint32_t id, std::vector<StringTableEntrySpec> entries) {
  return fixture::encode_string_table(StringTableSpec{id, 1, 0, std::move(entries)});
}

// Keys run from 1 to count, each with the single text "Entry number " and its key.
std::vector<StringTableEntrySpec> numbered_entries(std::uint32_t count) {
  std::vector<StringTableEntrySpec> out;
  for (std::uint32_t key = 1; key <= count; ++key)
    out.push_back(text_entry(key, {"Entry number " + std::to_string(key)}));
  return out;
}

// Words, accented letters and emoji (two UTF-16 units each), 28 units to a
// round, cut to kLongTextUnits.
std::string long_text() {
  // G-r-ü-ß-e, space, d-é-j-à, space, v-u, space, the emoji (2 units), space, n-a-ï-v-e, space,
  // c-a-f-é, space: 28 units.
  const std::string round = "Gr\u00FC\u00DFe d\u00E9j\u00E0 vu \U0001F600 na\u00EFve caf\u00E9 ";
  std::string out;
  // Adds whole rounds while they fit, then one-unit 'x' characters for the remainder, so the text
  // is exactly kLongTextUnits units long.
  for (std::size_t units = 0; units + 28 <= kLongTextUnits; units += 28)
    out += round;
  out.append(kLongTextUnits % 28, 'x');
  return out;
}

// Table 0x23000001; the archives differ in the second variant of key 0x102.
std::vector<std::uint8_t> script_table(const std::string& plural) {
  // Key 0x104 has no variants and key 0x105 carries the long text; only `plural` differs between
  // the archives.
  return table(0x23000001,
               {text_entry(0x100, {kImageText}), text_entry(0x101, {kScriptText}),
                text_entry(0x102, {"one apple", plural}, {1, 0x0600001F}),
                text_entry(0x103, {"Gr\u00FC\u00DFe, \u00DCn\u00EFc\u00F6d\u00E9"}),
                text_entry(0x104, {}), text_entry(0x105, {long_text()})});
}

ArchiveSpec old_spec() {
  ArchiveSpec spec;
  spec.block_size = 256;
  // Each model's data is its identifier's four bytes, low byte first, so every model's content is
  // distinct.
  for (std::uint32_t i = 0; i < kModelCount; ++i) {
    const std::uint32_t id = 0x01000000 + i;
    spec.files.push_back({id,
                          {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                           static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)},
                          false, 0, 0, 0});
  }
  spec.files.push_back({0x06000001, pattern(10000, 1), false, 0, 100, 1});
  spec.files.push_back({0x06000002, pattern(2000, 2), true, 0, 200, 1});
  spec.files.push_back({0x06000003, {}, false, 0, 300, 1});
  spec.files.push_back({0x06000004, pattern(600, 4), false, 0, 400, 1});
  std::uint32_t edge_file = kFirstPageEdgeFile;
  // Edge files take consecutive identifiers from kFirstPageEdgeFile, one per size, seeded by their
  // low identifier byte.
  for (std::uint32_t size : kPageEdgeSizes) {
    spec.files.push_back({edge_file, pattern(size, static_cast<std::uint8_t>(edge_file)), false, 0,
                          1700000000, 1});
    ++edge_file;
  }
  spec.files.push_back({0x23000001, script_table("%d apples"), false, 0, 0, 0});
  // Three bytes that do not parse as a string table, under a string-table identifier.
  spec.files.push_back({0x23000002, {1, 2, 3}, false, 0, 0, 0});
  spec.files.push_back({0x23000003, table(0x23000003, numbered_entries(450)), true, 0, 0, 0});
  spec.files.push_back({0x2300000A,
                        table(0x2300000A, {text_entry(0x014152D5, {"Left Alt"}),
                                           text_entry(0x04CD833C, {"Left Ctrl"})}),
                        false, 0, 0, 0});
  return spec;
}

// Runs after building, because the entry's offset is known only then. The four bytes at the first
// block's start are the ones the API reports as the next link.
std::vector<std::uint8_t> built_with_broken_chain(const ArchiveSpec& spec) {
  auto built = fixture::build_archive(spec);
  fixture::put_u32(built.bytes, built.entries.at(0x06000004).offset, 0xFFFFFF00);
  return built.bytes;
}

// Returns a reference so the caller edits the description in place. An unknown identifier throws
// instead of quietly adding nothing.
FileSpec& file(ArchiveSpec& spec, std::uint32_t id) {
  for (FileSpec& f : spec.files) {
    if (f.id == id) return f;
  }
  throw std::logic_error("no fixture file " + std::to_string(id));
}

}  // namespace

std::vector<std::uint8_t> old_archive() { return built_with_broken_chain(old_spec()); }

std::vector<std::uint8_t> new_archive() {
  ArchiveSpec spec = old_spec();
  // Removal and the addition come first; each file() reference is used at once, before the vector
  // can grow again.
  std::erase_if(spec.files, [](const FileSpec& f) { return f.id == 0x06000003; });
  spec.files.push_back({0x06000005, pattern(16, 5), false, 0, 500, 1});
  // Flipping the first byte changes content but not size.
  file(spec, 0x06000001).data[0] ^= 0xFF;
  file(spec, 0x06000002).compress = false;
  file(spec, 0x23000001).data = script_table("%d red apples");
  file(spec, 0x2300000A).data =
      table(0x2300000A, {text_entry(0x04CD833C, {"Left Control"}),
                         text_entry(0x05000000, {"Right Alt"})});
  return built_with_broken_chain(spec);
}

// Key 1 holds one huge text and keys 2 onward hold kShortTexts short ones. The table is compressed
// once and stored as a single chain.
std::vector<std::uint8_t> shared_table_archive(std::uint32_t tables) {
  StringTableSpec spec{0x23000001, 1, 0, {}};
  spec.entries.push_back({1, 0, {std::u16string(kHugeTextUnits, u'a')}, {}, 0});
  for (std::uint32_t key = 2; key < 2 + kShortTexts; ++key)
    spec.entries.push_back({key, 0, {std::u16string(kShortTextUnits, u'a')}, {}, 0});
  const auto compressed = fixture::compress_lzss(fixture::encode_string_table(spec));
  fixture::ArchiveImage image;
  const std::uint32_t chain = image.append_chain(compressed);
  fixture::NodeSpec leaf;
  // Every entry points at the same chain with the same compressed size; with tables = 3,
  // identifiers 0x23000001 to 0x23000003 share one offset.
  for (std::uint32_t i = 0; i < tables; ++i) {
    leaf.entries.push_back({.bit_flags = 1,
                            .id = 0x23000001 + i,
                            .offset = chain,
                            .size = static_cast<std::uint32_t>(compressed.size())});
  }
  // The root is the single leaf, appended after the chain so its offset is known.
  image.header().root_offset = image.append_node(leaf);
  return image.bytes();
}

// Uses the same names the API reports as "archive", old.dat and new.dat.
void write_archives(const std::filesystem::path& dir) {
  fixture::write_file(dir / "old.dat", old_archive());
  fixture::write_file(dir / "new.dat", new_archive());
}

}  // namespace ostrel_dat::serve_test
