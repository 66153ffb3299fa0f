/*
 * Builds a deterministic synthetic archive from one splitmix64 generator with a fixed seed.
 * make_sample_archive adds the known table first, then 4000 string tables per scale under
 * 0x23000000, then each other file kind under its own prefix. It tallies counts in SampleFigures
 * and passes the file list to build_archive. Every draw comes from that one generator in sequence,
 * so changing the number or order of draws changes every later file. changed_files then inverts
 * the last byte of evenly spaced non-table files, giving a slightly altered copy of the same
 * archive.
 */
#include "support/sample_archive.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/string_table_writer.hpp"

namespace ostrel_dat::fixture {
namespace {

// splitmix64: tiny, fast and the same everywhere, unlike the standard
// distributions, whose results may differ between library versions.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    // Each call advances the state by a fixed odd constant, wrapping modulo 2^64, and mixes it
    // with two xor-shift-multiply rounds.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Keeps the high 32 bits of the mixed value.
  std::uint32_t u32() { return static_cast<std::uint32_t>(next() >> 32); }
  // Uniform in [lo, hi].
  std::uint32_t between(std::uint32_t lo, std::uint32_t hi) {
    // The span is widened to 64 bits so between(0, 0xFFFFFFFF) does not wrap to zero; between(3,
    // 60) returns next() % 58 + 3.
    return lo + static_cast<std::uint32_t>(next() % (std::uint64_t{hi} - lo + 1));
  }
  // True with probability percent / 100.
  bool percent(unsigned percent) { return next() % 100 < percent; }
  template <typename T, std::size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[next() % N];
  }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 96> kWords{
    "the",       "a",        "of",        "to",        "and",       "in",       "your",
    "you",       "is",       "not",       "with",      "from",      "this",     "for",
    "on",        "cannot",   "be",        "has",       "been",      "will",     "are",
    "item",      "sword",    "shield",    "bow",       "arrow",     "armor",    "helmet",
    "ring",      "amulet",   "potion",    "scroll",    "spell",     "fire",     "frost",
    "lightning", "acid",     "tower",     "river",     "bridge",    "mountain", "forest",
    "village",   "merchant", "guard",     "captain",   "traveller", "ancient",  "hidden",
    "broken",    "golden",   "silver",    "heavy",     "light",     "northern", "eastern",
    "door",      "chest",    "key",       "map",       "journey",   "reward",   "quest",
    "level",     "skill",    "strength",  "endurance", "focus",     "health",   "stamina",
    "mana",      "damage",   "attack",    "defense",   "target",    "enemy",    "friend",
    "party",     "trade",    "inventory", "window",    "option",    "setting",  "volume",
    "screen",    "keyboard", "mouse",     "camera",    "chat",      "channel",  "message",
    "server",    "account",  "character", "name",      "password",
};

// Letters beyond ASCII as they turn up in names and loan words.
constexpr std::array<std::string_view, 24> kAccentedWords{
    "café",        "naïve",   "façade",  "rôle",   "Zürich", "jalapeño", "Ångström", "Łódź",
    "smörgåsbord", "déjà vu", "über",    "Straße", "señor",  "crème",    "Ōsaka",    "Dvořák",
    "Ærøskøbing",  "piñata",  "Curaçao", "São",    "Kraków", "fiancée",  "Brontë",   "Þórr",
};

// Characters outside the Basic Multilingual Plane: each is a surrogate pair
// in UTF-16.
constexpr std::array<std::string_view, 8> kAstralSymbols{
    "𝄞", "😀", "🗡", "🛡", "🏹", "🐉", "𐍈", "𝔉",
};

constexpr std::array<std::string_view, 8> kPunctuatedSymbols{
    "—", "…", "°", "½", "×", "€", "“quoted”", "it’s",
};

constexpr std::array<std::string_view, 4> kPlaceholders{"%s", "%d", "%1", "%2"};

constexpr std::array<std::string_view, 3> kSentenceEnds{".", "!", "?"};

std::string capitalized(std::string_view word) {
  std::string out(word);
  // Only an ASCII lowercase first byte is raised; a first letter written in several UTF-8 bytes
  // stays as it is.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

// A word, now and then one with accented letters, a symbol or an emoji.
std::string_view word(Rng& rng) {
  // Out of 1000: 60 accented words, 15 punctuation symbols, 10 astral symbols and 915 plain words.
  const auto roll = rng.next() % 1000;
  if (roll < 60) return rng.pick(kAccentedWords);
  if (roll < 75) return rng.pick(kPunctuatedSymbols);
  if (roll < 85) return rng.pick(kAstralSymbols);
  return rng.pick(kWords);
}

// "Open Map"-style labels of a few capitalised words.
std::string label(Rng& rng) {
  std::string out;
  const auto words = rng.between(1, 3);
  for (std::uint32_t i = 0; i < words; ++i) {
    if (i > 0) out += ' ';
    out += capitalized(word(rng));
  }
  return out;
}

// One sentence; `placeholders` of the words are replaced by variable markers.
std::string sentence(Rng& rng, std::uint32_t min_words, std::uint32_t max_words,
                     std::uint32_t placeholders = 0) {
  std::string out;
  const auto words = rng.between(min_words, max_words);
  for (std::uint32_t i = 0; i < words; ++i) {
    // About 8% of the gaps between words become a comma.
    if (i > 0) out += rng.percent(8) ? ", " : " ";
    out += i == 0 ? capitalized(word(rng)) : std::string(word(rng));
    // A marker follows a word with 30% chance, never after the last word. Markers still owed are
    // appended after the last word, so the sentence always holds exactly `placeholders` of them.
    if (placeholders > 0 && i + 1 < words && rng.percent(30)) {
      out += ' ';
      out += rng.pick(kPlaceholders);
      --placeholders;
    }
  }
  for (; placeholders > 0; --placeholders) {
    out += ' ';
    out += rng.pick(kPlaceholders);
  }
  out += rng.pick(kSentenceEnds);
  return out;
}

// Help and lore texts: paragraphs of sentences, between `min_chars` and
// about `max_chars` long.
std::string long_text(Rng& rng, std::uint32_t min_chars, std::uint32_t max_chars) {
  const auto target = rng.between(min_chars, max_chars);
  std::string out;
  while (out.size() < target) {
    // A text can overshoot max_chars by up to one sentence, because the length is checked before
    // each sentence is added.
    if (!out.empty()) out += rng.percent(20) ? "\n\n" : " ";
    out += sentence(rng, 4, 24);
  }
  return out;
}

// Hash-like keys, distinct within a table.
std::vector<std::uint32_t> distinct_keys(Rng& rng, std::uint32_t count) {
  std::unordered_set<std::uint32_t> seen;
  std::vector<std::uint32_t> keys;
  keys.reserve(count);
  while (keys.size() < count) {
    const std::uint32_t key = rng.u32();
    // Duplicates are redrawn, so a table never holds two entries with one key.
    if (seen.insert(key).second) keys.push_back(key);
  }
  return keys;
}

enum class TableShape { Labels, Messages, LongTexts, LargeList };

TableShape draw_shape(Rng& rng) {
  // Shares: 55% labels, 30% messages, 13% long texts and 2% large lists.
  const auto roll = rng.next() % 100;
  if (roll < 55) return TableShape::Labels;
  if (roll < 85) return TableShape::Messages;
  if (roll < 98) return TableShape::LongTexts;
  return TableShape::LargeList;
}

std::uint32_t entry_count(Rng& rng, TableShape shape) {
  switch (shape) {
    case TableShape::Labels:
      return rng.between(3, 60);
    case TableShape::Messages:
      return rng.between(5, 50);
    case TableShape::LongTexts:
      return rng.between(1, 6);
    case TableShape::LargeList:
      return rng.between(400, 1500);
  }
  // Reached only for a value outside the four enumerators.
  return 1;
}

void add_text(StringTableEntrySpec& entry, const std::string& text) {
  entry.strings.push_back(utf16_from_utf8(text));
}

StringTableEntrySpec make_entry(Rng& rng, TableShape shape, std::uint32_t key) {
  StringTableEntrySpec entry;
  entry.key = key;
  // About one entry in ten gets a data id in 0x31000001..0x3100FFFF; the rest get 0.
  entry.data_id = rng.percent(10) ? 0x31000000U + rng.between(1, 0xFFFF) : 0;
  entry.flag = rng.percent(12) ? 1 : 0;
  switch (shape) {
    case TableShape::Labels:
    case TableShape::LargeList:
      add_text(entry, label(rng));
      // A short form beside the full one now and then.
      if (rng.percent(10)) add_text(entry, label(rng));
      break;
    case TableShape::Messages: {
      // Singular and plural forms, or a text per case: one to four variants,
      // each with the same variable markers.
      const auto variables = rng.next() % 100 < 60 ? rng.between(1, 3) : 0;
      for (std::uint32_t i = 0; i < variables; ++i)
        entry.variables.push_back(rng.between(0, 4) == 0 ? rng.u32() : rng.between(1, 64));
      const auto variants = rng.percent(45) ? rng.between(2, 4) : 1;
      for (std::uint32_t i = 0; i < variants; ++i)
        add_text(entry, sentence(rng, 3, 16, variables));
      break;
    }
    case TableShape::LongTexts:
      add_text(entry, long_text(rng, 200, 3000));
      if (rng.percent(15)) add_text(entry, long_text(rng, 100, 800));
      break;
  }
  return entry;
}

StringTableSpec make_table(Rng& rng, std::uint32_t id) {
  const TableShape shape = draw_shape(rng);
  StringTableSpec table;
  table.id = id;
  table.language = 1;
  table.bucket_size_index = static_cast<std::uint8_t>(rng.between(0, 5));
  // The shape decides both how many entries the table gets and how each entry is filled.
  for (const std::uint32_t key : distinct_keys(rng, entry_count(rng, shape)))
    table.entries.push_back(make_entry(rng, shape, key));
  return table;
}

// A fixed table with two known keys and texts, at the same id as kKnownTableId.
StringTableSpec known_table() {
  StringTableSpec table;
  table.id = 0x2300000A;
  table.language = 1;
  table.entries = {
      {.key = 0x014152D5, .data_id = 0, .strings = {u"Left Alt"}, .variables = {}, .flag = 0},
      {.key = 0x04CD833C, .data_id = 0, .strings = {u"Left Ctrl"}, .variables = {}, .flag = 0},
  };
  return table;
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  // Writes the low byte first: 0x12345678 becomes 78 56 34 12.
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Textures: a small header (identifier, width, height, format) and pixels
// that vary smoothly with a little noise, so they compress only somewhat.
std::vector<std::uint8_t> texture(Rng& rng, std::uint32_t id) {
  // Width and height are powers of two from 32 to 512.
  const std::uint32_t width = 1U << rng.between(5, 9);
  const std::uint32_t height = 1U << rng.between(5, 9);
  const std::uint32_t bytes_per_pixel = rng.percent(50) ? 4 : (rng.percent(50) ? 3 : 1);
  std::vector<std::uint8_t> out;
  out.reserve(16 + std::size_t{width} * height * bytes_per_pixel);
  put_le32(out, id);
  put_le32(out, width);
  put_le32(out, height);
  put_le32(out, bytes_per_pixel == 1 ? 0x65 : bytes_per_pixel == 3 ? 0x14 : 0x15);
  std::uint64_t noise = rng.next();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // One xorshift64 step per pixel; its low bits add 0..7 to each channel on top of a gradient
      // in x and y.
      noise ^= noise << 13;
      noise ^= noise >> 7;
      noise ^= noise << 17;
      for (std::uint32_t c = 0; c < bytes_per_pixel; ++c)
        out.push_back(static_cast<std::uint8_t>(x * (c + 1) + y * 2 + ((noise >> (8 * c)) & 7)));
    }
  }
  return out;
}

// Fonts: a header, per-glyph metrics for a character range, then a glyph
// bitmap, mostly empty space.
std::vector<std::uint8_t> font(Rng& rng, std::uint32_t id) {
  const std::uint32_t glyphs = rng.between(96, 900);
  // The bitmap is 16 to 200 KiB.
  const std::uint32_t bitmap = rng.between(16, 200) * 1024;
  std::vector<std::uint8_t> out;
  out.reserve(16 + std::size_t{glyphs} * 12 + bitmap);
  put_le32(out, id);
  put_le32(out, rng.between(10, 32));  // line height
  put_le32(out, glyphs);
  put_le32(out, bitmap);
  for (std::uint32_t g = 0; g < glyphs; ++g) {
    put_le32(out, 0x20 + g);
    // Each glyph gets a character code counting up from 0x20, an offset inside the bitmap, and a
    // packed value with low byte 3..16 and second byte 8..32.
    put_le32(out, rng.between(0, bitmap - 1));
    put_le32(out, rng.between(3, 16) | (rng.between(8, 32) << 8));
  }
  for (std::uint32_t i = 0; i < bitmap; ++i)
    out.push_back(rng.percent(80) ? 0 : static_cast<std::uint8_t>(rng.u32()));
  return out;
}

// Layouts: a tree of interface elements, each a fixed record of identifiers,
// positions, sizes and a few properties.
std::vector<std::uint8_t> layout(Rng& rng, std::uint32_t id) {
  const std::uint32_t elements = rng.between(8, 700);
  std::vector<std::uint8_t> out;
  out.reserve(8 + std::size_t{elements} * 44);
  put_le32(out, id);
  put_le32(out, elements);
  for (std::uint32_t e = 0; e < elements; ++e) {
    put_le32(out, 0x10000000U + e);                                   // element id
    // A parent is always an earlier element, so the records form a tree rooted at element 0.
    put_le32(out, e == 0 ? 0 : 0x10000000U + rng.between(0, e - 1));  // parent
    for (int i = 0; i < 4; ++i)
      put_le32(out, rng.between(0, 1024));              // x, y, width, height
    put_le32(out, 0x23000000U + rng.between(1, 4000));  // text table
    put_le32(out, 0x06000000U + rng.between(1, 600));   // image
    for (int i = 0; i < 3; ++i)
      put_le32(out, rng.percent(70) ? 0 : rng.between(1, 255));
  }
  return out;
}

// Enum mappers: a count and pairs of value and name identifier.
std::vector<std::uint8_t> enum_mapper(Rng& rng, std::uint32_t id) {
  const std::uint32_t pairs = rng.between(4, 300);
  std::vector<std::uint8_t> out;
  put_le32(out, id);
  put_le32(out, pairs);
  for (std::uint32_t p = 0; p < pairs; ++p) {
    put_le32(out, p);
    put_le32(out, rng.u32());
  }
  return out;
}

// A non-table file kind: its id prefix, files per unit of scale, percent chance of compression,
// and the generator of its bytes.
struct OtherKind {
  std::uint32_t prefix;
  std::uint32_t per_scale;
  unsigned compress_percent;
  std::vector<std::uint8_t> (*make)(Rng&, std::uint32_t);
};

// Fonts and textures are never compressed; layouts are compressed half the time, and enum mappers
// 30% of the time.
constexpr std::array<OtherKind, 4> kOtherKinds{{
    {0x40000000, 12, 0, font},
    {0x06000000, 40, 0, texture},
    {0x21000000, 250, 50, layout},
    {0x22000000, 40, 30, enum_mapper},
}};

constexpr std::uint32_t kTablesPerScale = 4000;
constexpr std::uint32_t kKnownTableId = 0x2300000A;

// Identifiers under one prefix, ascending with small gaps as in an archive
// that has seen files come and go.
class IdSequence {
 public:
  explicit IdSequence(std::uint32_t prefix) : next_(prefix) {}
  std::uint32_t take(Rng& rng) {
    // Steps of 1 to 3 keep ids strictly ascending with gaps; from prefix 0x23000000 the first id
    // is 0x23000001 to 0x23000003.
    next_ += rng.between(1, 3);
    return next_;
  }

 private:
  std::uint32_t next_;
};

FileSpec file_spec(Rng& rng, std::uint32_t id, std::vector<std::uint8_t> data, bool compress) {
  FileSpec file;
  file.id = id;
  file.data = std::move(data);
  file.compress = compress;
  // Timestamps fall between 1,100,000,000 and 1,500,000,000, and versions between 1 and 4.
  file.timestamp = 1'100'000'000U + rng.between(0, 400'000'000);
  file.version = rng.between(1, 4);
  return file;
}

void add_table(std::vector<FileSpec>& files, SampleFigures& figures, Rng& rng,
               const StringTableSpec& table, bool compress) {
  // Updates the table, entry and string-variant tallies before the table is encoded into a file.
  figures.string_tables += 1;
  figures.entries += table.entries.size();
  for (const auto& entry : table.entries)
    figures.string_variants += entry.strings.size();
  if (compress) figures.compressed_files += 1;
  files.push_back(file_spec(rng, table.id, encode_string_table(table), compress));
}

}  // namespace

SampleArchive make_sample_archive(unsigned scale, std::size_t changed_files) {
  // A scale of 0 is treated as 1.
  scale = std::max(scale, 1U);
  Rng rng(0x05A3B1E0DA7A5EEDULL);
  SampleFigures figures;
  std::vector<FileSpec> files;

  add_table(files, figures, rng, known_table(), false);
  // Index of the first non-table file: one slot for the known table plus 4000 tables per scale.
  const std::size_t first_other = 1 + std::size_t{kTablesPerScale} * scale;
  IdSequence table_ids(0x23000000);
  for (std::uint64_t i = 0; i < std::uint64_t{kTablesPerScale} * scale; ++i) {
    std::uint32_t id = table_ids.take(rng);
    // The ascending sequence can land on the known table's id; taking one more step gives a larger
    // id, so every id stays unique.
    if (id == kKnownTableId) id = table_ids.take(rng);
    add_table(files, figures, rng, make_table(rng, id), rng.percent(33));
  }

  for (const OtherKind& kind : kOtherKinds) {
    IdSequence ids(kind.prefix);
    for (std::uint64_t i = 0; i < std::uint64_t{kind.per_scale} * scale; ++i) {
      const std::uint32_t id = ids.take(rng);
      const bool compress = rng.percent(kind.compress_percent);
      files.push_back(file_spec(rng, id, kind.make(rng, id), compress));
      figures.other_files += 1;
      if (compress) figures.compressed_files += 1;
    }
  }

  // Counts the files of the four other kinds, all of which sit after the tables.
  const std::size_t others = files.size() - first_other;
  changed_files = std::min(changed_files, others);
  for (std::size_t i = 0; i < changed_files; ++i) {
    // Spreads the changes evenly: with 1000 others and 4 changes, the files at offsets 0, 250, 500
    // and 750 after first_other are altered. With 0 changes the loop never runs, so there is no
    // division by zero.
    auto& data = files[first_other + i * others / changed_files].data;
    // An empty file is left unchanged.
    if (!data.empty()) data.back() ^= 0xFF;
  }

  ArchiveSpec spec;
  // Every sample uses the same block size and dataset number.
  spec.block_size = 1024;
  spec.dataset = 3;
  spec.files = std::move(files);
  return {build_archive(spec), figures};
}

}  // namespace ostrel_dat::fixture
