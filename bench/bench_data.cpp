/*
 * Builds deterministic benchmark inputs from a seeded Mersenne Twister wrapper. It makes byte
 * streams with distinct repetition structure: prose from a fixed word list, uniform random bytes,
 * long single-byte runs and short repeating patterns. It also makes string table payloads whose
 * texts are UTF-16 in one of four scripts. Every public generator constructs its own Random from
 * its seed, so the same seed replays the same draws. For string tables, each entry's texts come
 * from text_in, which picks a length class and dispatches to words, cjk or surrogate_pairs; the
 * finished spec goes to fixture::encode_string_table.
 */
#include "bench_data.hpp"

#include <array>
#include <random>
#include <string>

#include "support/fixture.hpp"

namespace ostrel_dat::bench {
namespace {

// std::mt19937 with results of the width it actually produces.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  // std::mt19937's result_type may be wider than 32 bits, but its values always lie below 2^32, so
  // the cast drops nothing.
  std::uint32_t operator()() { return static_cast<std::uint32_t>(engine_()); }

 private:
  std::mt19937 engine_;
};

// Drawn with rng() % 48 by words() for Script::Ascii and by text_like.
constexpr std::array<std::string_view, 48> kEnglish = {
    "the",    "of",     "and",     "to",       "a",       "in",     "is",      "you",
    "that",   "it",     "he",      "was",      "for",     "on",     "are",     "as",
    "with",   "his",    "they",    "at",       "be",      "this",   "have",    "from",
    "sword",  "shield", "quest",   "attack",   "defense", "health", "stamina", "mana",
    "spell",  "portal", "village", "merchant", "Left",    "Right",  "Press",   "Select",
    "target", "damage", "level",   "skill",    "monster", "reward", "journey", "ancient"};

// Drawn by words() for Script::Accented; six of the entries are plain ASCII.
constexpr std::array<std::string_view, 32> kAccented = {
    "épée",    "bouclier", "été",     "forêt",  "château", "garçon",  "où",    "très",
    "Straße",  "Größe",    "müde",    "schön",  "Übung",   "Mädchen", "für",   "Bär",
    "canción", "niño",     "corazón", "mañana", "acción",  "después", "más",   "señor",
    "the",     "de",       "la",      "und",    "der",     "el",      "quête", "rêve"};

// Joins `count` drawn words with single spaces and ends the text with a period, building it in
// UTF-8 and converting once at the end. Drawing "sword" then "of" gives "sword of."; a count of 0
// gives ".".
std::u16string words(Random& rng, std::span<const std::string_view> vocabulary, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    text += vocabulary[rng() % vocabulary.size()];
  }
  text += '.';
  return fixture::utf16_from_utf8(text);
}

std::u16string cjk(Random& rng, std::size_t count) {
  std::u16string text;
  for (std::size_t i = 0; i < count; ++i) {
    // Code points 0x4E00 to 0x9FA5, all in the Basic Multilingual Plane, so each is a single
    // UTF-16 unit.
    text += static_cast<char16_t>(0x4E00U + rng() % 0x51A6U);
    // Roughly one character in twelve is followed by a fullwidth comma; this draw happens on every
    // iteration, so each character consumes two draws.
    if (rng() % 12 == 0) text += u'，';
  }
  text += u'。';
  return text;
}

// Emoji and supplementary ideographs, every character a surrogate pair.
std::u16string surrogate_pairs(Random& rng, std::size_t count) {
  std::u16string text;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t cp =
        rng() % 2 == 0 ? 0x1F300U + rng() % 0x350U : 0x20000U + rng() % 0xA6E0U;
    // Standard UTF-16 split into surrogates: 0x1F600 gives v = 0xF600, a high unit of 0xD800 +
    // 0x3D = 0xD83D and a low unit of 0xDC00 + 0x200 = 0xDE00.
    const std::uint32_t v = cp - 0x10000U;
    text += static_cast<char16_t>(0xD800U + (v >> 10));
    text += static_cast<char16_t>(0xDC00U + (v & 0x3FFU));
  }
  return text;
}

std::u16string text_in(Script script, Random& rng) {
  // Mostly short labels, some sentences, a few long paragraphs.
  const std::uint32_t pick = rng() % 10;
  // Picks 0 to 4 give 1 to 4 units, picks 5 to 8 give 5 to 24, and pick 9 gives 30 to 89.
  const std::size_t count = pick < 5 ? 1 + rng() % 4 : pick < 9 ? 5 + rng() % 20 : 30 + rng() % 60;
  switch (script) {
    case Script::Ascii:
      return words(rng, kEnglish, count);
    case Script::Accented:
      return words(rng, kAccented, count);
    case Script::Cjk:
      // CJK and surrogate texts use twice the count of characters; surrogate texts then hold four
      // UTF-16 units per counted unit.
      return cjk(rng, count * 2);
    case Script::SurrogatePairs:
      return surrogate_pairs(rng, count * 2);
  }
  // Reached only for a value outside the four enumerators.
  return {};
}

}  // namespace

// Appends drawn words separated by spaces, ending every twelfth word with ".\n" instead. The last
// word can overshoot `size` by up to the longest word plus two bytes, which the extra 32 bytes
// reserved cover; resize then cuts to exactly `size`, possibly mid-word. A size of 0 yields an
// empty result.
Bytes text_like(std::size_t size, std::uint32_t seed) {
  Random rng(seed);
  Bytes out;
  out.reserve(size + 32);
  std::size_t sentence = 0;
  while (out.size() < size) {
    const auto word = kEnglish[rng() % kEnglish.size()];
    out.insert(out.end(), word.begin(), word.end());
    ++sentence;
    if (sentence % 12 == 0) {
      out.push_back('.');
      out.push_back('\n');
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

Bytes incompressible(std::size_t size, std::uint32_t seed) {
  Random rng(seed);
  Bytes out(size);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(rng());
  return out;
}

Bytes long_runs(std::size_t size, std::uint32_t seed) {
  Random rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    // Runs are 200 to 3999 bytes long, and the last run is clipped so that the output is exactly
    // `size` bytes; the run's byte comes from the draw after its length.
    const std::size_t run = 200 + rng() % 3800;
    out.insert(out.end(), std::min(run, size - out.size()), static_cast<std::uint8_t>(rng()));
  }
  return out;
}

Bytes short_period(std::size_t size, std::uint32_t seed) {
  Random rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    std::array<std::uint8_t, 8> pattern{};
    // A period of 2 to 8 always fits the 8-slot pattern. With period 3 and pattern a b c, the
    // stretch reads a b c a b c ... until it reaches its 100 to 999 bytes, clipped at `size`.
    const std::size_t period = 2 + rng() % 7;
    for (std::size_t i = 0; i < period; ++i)
      pattern[i] = static_cast<std::uint8_t>(rng());
    const std::size_t stretch = std::min<std::size_t>(100 + rng() % 900, size - out.size());
    for (std::size_t i = 0; i < stretch; ++i)
      out.push_back(pattern[i % period]);
  }
  return out;
}

// Short labels for the four scripts, or "?" for any other value.
std::string_view script_name(Script script) {
  switch (script) {
    case Script::Ascii:
      return "ascii";
    case Script::Accented:
      return "accented";
    case Script::Cjk:
      return "cjk";
    case Script::SurrogatePairs:
      return "surrogates";
  }
  return "?";
}

// Adds entries until `estimate`, a running guess at the encoded size, reaches `size`. The guess
// starts at 10, then adds 2 plus 2 per UTF-16 unit for each string and 17 plus 4 per variable for
// each entry. The payload's real size is close to `size` only as far as this guess matches the
// encoder. A size of 10 or less produces a spec with no entries.
Bytes string_table_payload(Script script, std::size_t size, std::uint32_t seed) {
  Random rng(seed);
  fixture::StringTableSpec spec;
  // The table id differs with the seed.
  spec.id = 0x23000100U + seed;
  std::size_t estimate = 10;
  // Keys start at 0x01000000 and step by 0x9E37, so they are distinct and ascending within one
  // table.
  for (std::uint32_t key = 0x01000000U; estimate < size; key += 0x9E37U) {
    fixture::StringTableEntrySpec entry;
    entry.key = key;
    // Derived from the key, so each entry's data id differs from the others.
    entry.data_id = key ^ 0x5A5A5A5AU;
    // About one entry in eight gets 2 or 3 variants; the rest get one.
    const std::size_t variants = rng() % 8 == 0 ? 2 + rng() % 2 : 1;
    for (std::size_t v = 0; v < variants; ++v) {
      entry.strings.push_back(text_in(script, rng));
      estimate += 2 + 2 * entry.strings.back().size();
    }
    // Zero to two variables, each holding a random value.
    for (std::size_t v = rng() % 3; v > 0; --v)
      entry.variables.push_back(rng());
    entry.flag = static_cast<std::uint8_t>(rng() % 2);
    estimate += 17 + 4 * entry.variables.size();
    spec.entries.push_back(std::move(entry));
  }
  return fixture::encode_string_table(spec);
}

}  // namespace ostrel_dat::bench
