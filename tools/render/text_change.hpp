// What changed inside a string key: which of its texts (variants) differ,
// and where inside a text the difference lies, so that a report can show the
// changed part rather than two whole texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel_dat::render {

// The part two texts share at each end, in bytes: the longest common prefix,
// then the longest common suffix of what remains. Both end on UTF-8
// character boundaries, so the changed middle holds whole characters.
struct TextChange {
  std::size_t prefix = 0;
  std::size_t suffix = 0;
};

TextChange text_change(std::string_view old_text, std::string_view new_text);

// One variant that differs; a null side is a variant the other entry lacks.
struct VariantChange {
  std::size_t index = 0;
  const std::string* old_text = nullptr;
  const std::string* new_text = nullptr;
};

// The variants of a key that differ between its old and new texts, paired by
// index, in ascending order.
std::vector<VariantChange> changed_variants(const std::vector<std::string>& old_texts,
                                            const std::vector<std::string>& new_texts);

}  // namespace ostrel_dat::render
