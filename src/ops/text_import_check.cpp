// The texts of the translation files checked against the archive, one table
// at a time: every address must name a text that exists, every variant gets
// at most one new text, and translations equal to the archive's text, or
// made from a text it no longer holds, change nothing.
#include <algorithm>

#include "imported_text.hpp"
#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/archive_files.hpp"
#include "table_load.hpp"

namespace ostrel_dat::ops::text_import {
namespace {

using Texts = std::span<ImportedText>;

// The texts from `at` on that share the address part `same` picks, as
// [at, end).
template <typename Same>
std::size_t run_end(Texts texts, std::size_t at, Same same) {
  // The run always holds texts[at] itself, so at must be below size; with keys 1, 1, 2 and at 0 it
  // returns 2.
  std::size_t end = at + 1;
  while (end < texts.size() && same(texts[at].address, texts[end].address))
    ++end;
  return end;
}

// One checker serves every table of a call; it writes through references to the caller's errors,
// result and warnings, and reuses current_ across variants.
class TableCheck {
 public:
  TableCheck(const DatDatabase& db, const std::vector<std::string>& names,
             const TextImportOptions& options, ErrorList& errors, TextImport& result,
             std::vector<std::pair<std::uint32_t, TextImportWarning>>& warnings)
      : db_(db),
        names_(names),
        options_(options),
        errors_(errors),
        result_(result),
        warnings_(warnings) {}

  // `texts`: every text of one table, sorted.
  void check(Texts texts) {
    // texts is never empty, so front() names the table the whole run belongs to.
    const std::uint32_t id = texts.front().address.table;
    const auto entry = db_.files().find(id);
    // An unknown or non-string table refuses every text of the table, with one error per file.
    if (entry == db_.files().end())
      return refuse(texts, TextImportErrorKind::UnknownTable,
                    hex_id(id) + ": no such file in the archive");
    if (const DatFileType type = type_of(db_, id); type != DatFileType::StringTable)
      return refuse(texts, TextImportErrorKind::NotStringTable,
                    hex_id(id) + " is not a string table but a " + std::string(type_name(type)));
    // Only this table's bytes are held, and only while its texts are checked.
    const auto loaded = load_table(db_, entry->second);
    if (!loaded)
      return refuse(texts, TextImportErrorKind::UnreadableTable,
                    hex_id(id) + ": " + loaded.error());
    // These come from loaded's view, which lives to the end of this call; lower_bound below needs
    // them in ascending key order.
    const std::vector<const StringTableEntryView*> entries = loaded->view().latest_by_key();
    TableEdits edits{id, {}};
    for (std::size_t at = 0; at < texts.size();) {
      const std::size_t end = run_end(
          texts, at, [](const TextAddress& a, const TextAddress& b) { return a.key == b.key; });
      const std::uint32_t key = texts[at].address.key;
      const auto found = std::ranges::lower_bound(entries, key, {}, &StringTableEntryView::key);
      // Unlike a refused table, each text of a missing key gets its own error, carrying its own
      // line.
      if (found == entries.end() || (*found)->key() != key) {
        for (const ImportedText& text : texts.subspan(at, end - at))
          error(text, TextImportErrorKind::UnknownKey, hex_id(id) + " has no key " + hex_id(key));
      } else {
        check_entry(**found, texts.subspan(at, end - at), edits);
      }
      at = end;
    }
    // A table whose texts were all unchanged or skipped adds no entry and is not counted in
    // tables.
    if (!edits.edits.empty()) {
      result_.counts.edits += edits.edits.size();
      ++result_.counts.tables;
      result_.tables.push_back(std::move(edits));
    }
  }

 private:
  // `texts`: every text of one key, sorted.
  void check_entry(const StringTableEntryView& entry, Texts texts, TableEdits& edits) {
    const Utf16Texts stored = entry.strings();
    // next only moves forward, by the gap from the last variant decoded, so variants of a key must
    // arrive ascending: variants 0, 2, 3 advance it by 0, 2 and 1.
    auto next = stored.begin();
    std::uint32_t next_variant = 0;
    for (std::size_t at = 0; at < texts.size();) {
      const std::size_t end = run_end(texts, at, std::equal_to<>{});
      const TextAddress address = texts[at].address;
      // With one stored text, variant 1 reads "has 1 text, no variant 1"; each text at that
      // address gets the error.
      if (address.variant >= stored.size()) {
        const std::string count =
            std::to_string(stored.size()) + (stored.size() == 1 ? " text" : " texts");
        for (const ImportedText& text : texts.subspan(at, end - at))
          error(text, TextImportErrorKind::UnknownVariant,
                hex_id(address.table) + '/' + hex_id(address.key) + " has " + count +
                    ", no variant " + std::to_string(address.variant));
      } else {
        std::advance(next, address.variant - next_variant);
        next_variant = address.variant;
        // The archive's text is decoded once per variant into current_, which check_variant
        // compares against.
        next->decode_into(current_);
        check_variant(texts.subspan(at, end - at), edits);
      }
      at = end;
    }
  }

  // `texts`: every text given for one variant, whose text is current_.
  void check_variant(Texts texts, TableEdits& edits) {
    TextImportCounts& counts = result_.counts;
    ImportedText* chosen = nullptr;
    bool conflict = false;
    // Untranslated, skipped fuzzy and source-changed texts are only counted; of the rest the first
    // is chosen, identical ones agree silently, and each differing one is a conflict naming the
    // chosen text's file and line.
    for (ImportedText& text : texts) {
      if (text.offer == Offer::Untranslated) {
        ++counts.untranslated;
        continue;
      }
      if (text.offer == Offer::Fuzzy && !options_.use_fuzzy) {
        ++counts.skipped_fuzzy;
        continue;
      }
      // A text made from an older original is a warning, not an error, and leaves the archive's
      // text as it is.
      if (text.original && *text.original != current_) {
        ++counts.skipped_source_changed;
        warnings_.emplace_back(text.source, TextImportWarning{names_[text.source], text.line,
                                                              text.address, "source changed"});
        continue;
      }
      if (chosen == nullptr) {
        chosen = &text;
      } else if (chosen->text != text.text) {
        conflict = true;
        error(text, TextImportErrorKind::Conflict,
              "a different text for " + text_address_name(text.address) + " than at " +
                  names_[chosen->source] + ':' + std::to_string(chosen->line));
      }
    }
    // A conflict yields no edit for the variant; its errors already fail the import.
    if (chosen == nullptr || conflict) return;
    if (chosen->text == current_) {
      ++counts.unchanged;
    } else {
      // The chosen text is moved out of the vector check_texts owns.
      edits.edits.push_back({chosen->address, std::move(chosen->text)});
    }
  }

  // Every file that names a text of the table is told once.
  void refuse(Texts texts, TextImportErrorKind kind, const std::string& message) {
    // Files are told in the order their texts come in the table's run.
    std::vector<std::uint32_t> told;
    for (const ImportedText& text : texts) {
      if (std::ranges::find(told, text.source) != told.end()) continue;
      told.push_back(text.source);
      error(text, kind, message);
    }
  }

  void error(const ImportedText& text, TextImportErrorKind kind, std::string message) {
    errors_.add(text.source,
                {kind, names_[text.source], text.line, text.address, std::move(message)});
  }

  const DatDatabase& db_;
  const std::vector<std::string>& names_;
  const TextImportOptions& options_;
  ErrorList& errors_;
  TextImport& result_;
  std::vector<std::pair<std::uint32_t, TextImportWarning>>& warnings_;
  std::string current_;  // the archive's text of the variant being checked
};

}  // namespace

TextImport check_texts(const DatDatabase& db, std::vector<ImportedText> texts,
                       const std::vector<std::string>& names, const TextImportOptions& options,
                       ErrorList& errors) {
  TextImport result;
  std::vector<std::pair<std::uint32_t, TextImportWarning>> warnings;
  TableCheck check(db, names, options, errors, result, warnings);
  // Texts must be sorted so that each table forms one contiguous run.
  const Texts all(texts);
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = run_end(
        all, at, [](const TextAddress& a, const TextAddress& b) { return a.table == b.table; });
    check.check(all.subspan(at, end - at));
    at = end;
  }
  // Warnings are collected table by table; sorting by source number and line puts them in file
  // order, the stable sort keeping equal ones in table order.
  std::ranges::stable_sort(warnings, [](const auto& a, const auto& b) {
    return std::pair(a.first, a.second.line) < std::pair(b.first, b.second.line);
  });
  result.warnings.reserve(warnings.size());
  // The source numbers served only for sorting and are dropped.
  for (auto& [source, warning] : warnings)
    result.warnings.push_back(std::move(warning));
  return result;
}

}  // namespace ostrel_dat::ops::text_import
