// An entry's texts, owned: one block that holds their views, then their
// characters.
#include "ostrel_dat/entry_texts.hpp"

#include <cstring>
#include <memory>

#include "ostrel_dat/string_table_view.hpp"
#include "utf8_block.hpp"

namespace ostrel_dat {

EntryTexts::EntryTexts(std::span<const std::string_view> texts) {
  if (texts.empty()) return;
  std::size_t chars = 0;
  for (const std::string_view text : texts)
    chars += text.size() + 1;
  std::string_view* items = own_block(texts.size(), chars);
  char* out = reinterpret_cast<char*>(items + texts.size());
  for (const std::string_view text : texts) {
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    std::construct_at(items++, out, text.size());
    out += text.size();
    *out++ = '\0';
  }
}

EntryTexts::EntryTexts(const Utf16Texts& stored) {
  if (stored.empty()) return;
  // Measured first: an entry copied on its own gets a block of its exact
  // size (with the slack the vector paths write into).
  const detail::Utf16Converter& converter = detail::converter_in_use();
  std::size_t chars = detail::kUtf8Slack;
  for (const Utf16Text& text : stored)
    chars += converter.measure(text.bytes().data(), text.code_units()) + 1;
  std::string_view* items = own_block(stored.size(), chars);
  char* out = reinterpret_cast<char*>(items + stored.size());
  detail::Utf8Writer writer(out, out + chars);
  for (const Utf16Text& text : stored)
    std::construct_at(items++, writer.put(text));
}

}  // namespace ostrel_dat
