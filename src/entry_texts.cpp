// An entry's texts: an owned list keeps its views and their characters in one
// block, the views first.
#include "ostrel_dat/entry_texts.hpp"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "ostrel_dat/string_table_view.hpp"
#include "utf8_block.hpp"

namespace ostrel_dat {
namespace {

struct Block {
  std::string_view* items;
  char* chars;
};

Block allocate(std::size_t count, std::size_t chars) {
  if (count > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("EntryTexts holds at most 2^32 - 1 texts");
  }
  void* block = ::operator new(count * sizeof(std::string_view) + chars);
  auto* items = static_cast<std::string_view*>(block);
  return {items, reinterpret_cast<char*>(items + count)};
}

}  // namespace

EntryTexts::EntryTexts(std::span<const std::string_view> texts) {
  if (texts.empty()) return;
  std::size_t chars = 0;
  for (const std::string_view text : texts)
    chars += text.size();
  const Block block = allocate(texts.size(), chars);
  char* out = block.chars;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!texts[i].empty()) std::memcpy(out, texts[i].data(), texts[i].size());
    std::construct_at(block.items + i, out, texts[i].size());
    out += texts[i].size();
  }
  items_ = block.items;
  size_ = static_cast<std::uint32_t>(texts.size());
  owned_ = true;
}

EntryTexts::EntryTexts(const Utf16Texts& stored) {
  if (stored.empty()) return;
  const detail::Utf16Converter& converter = detail::converter_in_use();
  std::size_t chars = 0;
  for (const Utf16Text& text : stored)
    chars += converter.measure(text.bytes().data(), text.code_units());
  const Block block = allocate(stored.size(), chars + detail::kUtf8Slack);
  detail::Utf8Writer writer(block.chars, block.chars + chars + detail::kUtf8Slack);
  std::size_t i = 0;
  for (const Utf16Text& text : stored)
    std::construct_at(block.items + i++, writer.put(text));
  items_ = block.items;
  size_ = stored.size();
  owned_ = true;
}

EntryTexts::EntryTexts(const EntryTexts& other)
    : EntryTexts(std::span<const std::string_view>(other)) {}

EntryTexts::EntryTexts(EntryTexts&& other) {
  if (other.owned_) {
    take(other);
  } else {
    auto copy = EntryTexts(std::span<const std::string_view>(other));
    take(copy);
  }
}

EntryTexts& EntryTexts::operator=(const EntryTexts& other) {
  if (this == &other) return *this;
  auto copy = EntryTexts(std::span<const std::string_view>(other));
  release();
  take(copy);
  return *this;
}

EntryTexts& EntryTexts::operator=(EntryTexts&& other) {
  if (this == &other) return *this;
  if (other.owned_) {
    release();
    take(other);
  } else {
    auto copy = EntryTexts(std::span<const std::string_view>(other));
    release();
    take(copy);
  }
  return *this;
}

void EntryTexts::take(EntryTexts& other) noexcept {
  items_ = std::exchange(other.items_, nullptr);
  size_ = std::exchange(other.size_, 0);
  owned_ = std::exchange(other.owned_, false);
}

void EntryTexts::release() noexcept {
  if (owned_) ::operator delete(const_cast<std::string_view*>(items_));
  items_ = nullptr;
  size_ = 0;
  owned_ = false;
}

std::string_view EntryTexts::at(std::size_t i) const {
  if (i >= size_) throw std::out_of_range("EntryTexts::at: no text at that index");
  return items_[i];
}

std::vector<std::string> EntryTexts::to_strings() const {
  return {begin(), end()};
}

}  // namespace ostrel_dat
