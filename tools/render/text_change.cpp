// Where two texts differ.
#include "text_change.hpp"

#include <algorithm>

namespace ostrel_dat::render {
namespace {

// The byte is a UTF-8 continuation byte (10xxxxxx). A position at or past the end counts as a
// boundary.
bool continues_character(std::string_view text, std::size_t at) {
  return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

}  // namespace

// For "cat" and "cut", the prefix is 1 and room is 2. The suffix is then 1, leaving "a" against
// "u". Capping the suffix at room keeps the two ends from overlapping: "aa" against "aaa" gives
// prefix 2 and suffix 0.
TextChange text_change(std::string_view old_text, std::string_view new_text) {
  const std::size_t shorter = std::min(old_text.size(), new_text.size());
  TextChange change;
  while (change.prefix < shorter && old_text[change.prefix] == new_text[change.prefix])
    ++change.prefix;
  // Equal bytes up to a boundary of one text are a boundary of the other.
  while (change.prefix > 0 && continues_character(old_text, change.prefix))
    --change.prefix;
  const std::size_t room = shorter - change.prefix;
  while (change.suffix < room && old_text[old_text.size() - 1 - change.suffix] ==
                                     new_text[new_text.size() - 1 - change.suffix]) {
    ++change.suffix;
  }
  // The suffix starts at old_text.size() - suffix. If that byte continues a character, the suffix
  // shrinks until it starts on a whole character.
  while (change.suffix > 0 && continues_character(old_text, old_text.size() - change.suffix))
    --change.suffix;
  return change;
}

// The returned pointers point into the argument vectors, so they stay valid only while those
// vectors live unchanged. Old {"a","b"} against new {"a","c","d"} gives index 1 (b to c) and index
// 2 (null to d).
std::vector<VariantChange> changed_variants(const std::vector<std::string>& old_texts,
                                            const std::vector<std::string>& new_texts) {
  std::vector<VariantChange> out;
  const std::size_t count = std::max(old_texts.size(), new_texts.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string* old_text = i < old_texts.size() ? &old_texts[i] : nullptr;
    const std::string* new_text = i < new_texts.size() ? &new_texts[i] : nullptr;
    if (old_text != nullptr && new_text != nullptr && *old_text == *new_text) continue;
    out.push_back({i, old_text, new_text});
  }
  return out;
}

}  // namespace ostrel_dat::render
