// A string table read in place. One pass over a payload checks it exactly as
// StringTable::read does (same errors, same positions) and records where each
// entry lies; texts stay UTF-16 in the payload until a caller decodes one,
// into a buffer of its own. The view borrows the payload, which must outlive
// it and every entry and text taken from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "ostrel_dat/bin_read_error.hpp"
#include "ostrel_dat/byte_cursor.hpp"
#include "ostrel_dat/string_table.hpp"
#include "ostrel_dat/utf16.hpp"

namespace ostrel_dat {

// One stored text: its UTF-16 code units, two bytes each, little-endian.
class Utf16Text {
 public:
  Utf16Text() = default;
  explicit Utf16Text(std::span<const std::uint8_t> units) noexcept : units_(units) {}

  std::span<const std::uint8_t> bytes() const noexcept { return units_; }
  std::size_t code_units() const noexcept { return units_.size() / 2; }
  bool empty() const noexcept { return units_.empty(); }

  // Replaces the contents of `out` with the text as UTF-8, reusing its
  // capacity (see utf8_from_utf16le).
  void decode_into(std::string& out) const { utf8_from_utf16le(units_, out); }
  std::string decode() const { return utf8_from_utf16le(units_); }

 private:
  std::span<const std::uint8_t> units_;
};

// The texts of one entry in stored order, as a forward range.
class Utf16Texts {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Utf16Text;
    using difference_type = std::ptrdiff_t;
    using pointer = const Utf16Text*;
    using reference = const Utf16Text&;

    iterator() = default;
    const Utf16Text& operator*() const noexcept { return text_; }
    const Utf16Text* operator->() const noexcept { return &text_; }
    iterator& operator++() noexcept;
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const iterator& a, const iterator& b) noexcept {
      return a.left_ == b.left_;
    }

   private:
    friend class Utf16Texts;
    iterator(const std::uint8_t* next, std::uint32_t left) noexcept;

    const std::uint8_t* next_ = nullptr;  // the packed length of the text after text_
    std::uint32_t left_ = 0;              // texts from text_ on
    Utf16Text text_;
  };

  Utf16Texts() = default;
  Utf16Texts(const std::uint8_t* first, std::uint32_t count) noexcept
      : first_(first), count_(count) {}

  iterator begin() const noexcept { return {first_, count_}; }
  iterator end() const noexcept { return {}; }
  std::uint32_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  // Where the first text's packed length lies in the payload; each later
  // one's lies where the text before it ends. For a writer that keeps the
  // stored bytes around the texts it replaces.
  const std::uint8_t* data() const noexcept { return first_; }

 private:
  const std::uint8_t* first_ = nullptr;  // checked by the parse that made it
  std::uint32_t count_ = 0;
};

// One stored entry.
class StringTableEntryView {
 public:
  std::uint32_t key() const noexcept { return key_; }
  std::uint32_t data_id() const noexcept { return data_id_; }
  bool is_var_name_table_worth_packing() const noexcept { return flag_; }

  Utf16Texts strings() const noexcept { return {strings_, num_strings_}; }
  std::uint32_t num_variables() const noexcept { return num_variables_; }
  // REQUIRES: i < num_variables()
  std::uint32_t variable(std::size_t i) const noexcept {
    return ByteCursor::load_u32_le(variables_ + 4 * i);
  }
  std::vector<std::uint32_t> variables() const;

  // The entry as StringTable::read gives it.
  StringTableString to_owned() const;

 private:
  friend class StringTableView;

  std::uint32_t key_ = 0;
  std::uint32_t data_id_ = 0;
  std::uint32_t num_strings_ = 0;
  std::uint32_t num_variables_ = 0;
  const std::uint8_t* strings_ = nullptr;
  const std::uint8_t* variables_ = nullptr;
  bool flag_ = false;
};

// Whether two entries hold the same stored values: data ID, flag, variables
// and texts, the texts compared as their stored UTF-16 code units (two
// different unpaired surrogates differ, though both decode to U+FFFD). The
// keys are not compared.
bool same_stored_entry(const StringTableEntryView& a, const StringTableEntryView& b) noexcept;

class StringTableView {
 public:
  // Checks the table that starts at the payload's first byte. Fails with the
  // same end-of-data error as StringTable::read on the same bytes. Bytes after
  // the table are not an error; whole() tells.
  [[nodiscard]] static std::expected<StringTableView, BinReadError> parse(
      std::span<const std::uint8_t> payload);

  std::uint32_t id() const noexcept { return id_; }
  std::uint32_t language() const noexcept { return language_; }
  // Bytes the table occupies, from the payload's first byte.
  std::size_t consumed() const noexcept { return consumed_; }
  std::size_t payload_size() const noexcept { return payload_size_; }
  bool whole() const noexcept { return consumed_ == payload_size_; }

  // Every stored entry, in stored order, repeated keys included.
  std::span<const StringTableEntryView> entries() const noexcept { return entries_; }
  // Totals over every stored entry: texts, their UTF-16 code units, and
  // variables.
  std::size_t text_count() const noexcept { return text_count_; }
  std::size_t code_unit_count() const noexcept { return code_unit_count_; }
  std::size_t variable_count() const noexcept { return variable_count_; }
  // The entries StringTable::read keeps, the last one stored for each key,
  // by ascending key.
  std::vector<const StringTableEntryView*> latest_by_key() const;

  // The table as StringTable::read gives it.
  StringTable to_owned() const;

  // Checks one entry (everything after its key) at the cursor's position and
  // leaves the cursor after it; on failure the cursor is back where the entry
  // began. The view borrows the cursor's bytes.
  [[nodiscard]] static std::expected<StringTableEntryView, BinReadError> parse_entry(
      ByteCursor& reader, std::uint32_t key);

 private:
  bool scan_entries(const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t count);
  void add_entry(const StringTableEntryView& entry, std::size_t code_units);

  std::uint32_t id_ = 0;
  std::uint32_t language_ = 0;
  std::size_t consumed_ = 0;
  std::size_t payload_size_ = 0;
  std::vector<StringTableEntryView> entries_;
  std::size_t text_count_ = 0;
  std::size_t code_unit_count_ = 0;
  std::size_t variable_count_ = 0;
};

}  // namespace ostrel_dat
