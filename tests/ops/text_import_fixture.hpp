// A small archive of string tables for the text import's tests, with every
// kind of text a translation file has to carry back (tabs, line breaks,
// quotes, backslashes, control characters, CJK, emoji, an empty text, a
// lone surrogate, texts PO cannot hold), and the import's plumbing.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/ops/string_export.hpp"
#include "ostrel_dat/ops/text_import.hpp"

namespace ostrel_dat::ops::import_fixture {

inline constexpr std::uint32_t kTable = 0x23000001;       // every kind of text
inline constexpr std::uint32_t kPacked = 0x23000002;      // compressed, a key stored twice
inline constexpr std::uint32_t kUnreadable = 0x23000003;  // cut short
inline constexpr std::uint32_t kTexture = 0x06000001;     // not a string table

// Texts of readable tables (their last entry per key), and of those the PO
// export leaves out (holding U+0000 or U+0004).
inline constexpr std::size_t kVariants = 18;
inline constexpr std::size_t kLeftOutOfPo = 2;

// New UTF-8 texts by address.
using Changes = std::map<TextAddress, std::string>;

// The archive, with `changes` made to its texts (each address must exist).
DatDatabase open_archive(const Changes& changes = {});

// export_strings of every table, as one string.
std::string export_all(const DatDatabase& db, StringsFormat format);

std::expected<TextImport, TextImportFailure> import_one(const DatDatabase& db,
                                                        std::string_view text, StringsFormat format,
                                                        TextImportOptions options = {},
                                                        std::string_view name = "texts");

// Every edit of an import, in the result's order.
std::vector<std::pair<TextAddress, std::string>> edits_of(const TextImport& import);

// The edits `changes` should give: all of them, by address.
std::vector<std::pair<TextAddress, std::string>> as_edits(const Changes& changes);

// The PO export with each address of `translations` given its msgstr.
std::string translated_po(std::string po, const Changes& translations);

// Every error of a failed import, one per line, for messages.
std::string describe(const TextImportFailure& failure);

// The import's result; fails the test case, showing every error, when it
// has none.
TextImport succeeded(std::expected<TextImport, TextImportFailure> import);

}  // namespace ostrel_dat::ops::import_fixture
