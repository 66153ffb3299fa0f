// Searching an archive with a regular expression (RE2 syntax): the texts of its string tables
// (each variant of each key, as UTF-8), or the expanded bytes of files of
// other types. Hits come in a fixed order whatever the number of threads:
// by file identifier, then key and variant, or offset in the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/file_type.hpp"

namespace ostrel_dat::ops {

struct SearchOptions {
  std::string pattern;         // RE2 syntax, or a literal with fixed_strings
  bool ignore_case = false;    // Unicode simple case folding: "été" matches "ÉTÉ"
  bool fixed_strings = false;  // the pattern is a literal string
  bool whole_words = false;    // a match must not touch a letter, digit or '_'
  // Types to search; empty means string tables. String tables are searched
  // by text; files of any other type by their expanded bytes, where every
  // byte is one character (a pattern's UTF-8 then matches the same bytes).
  std::vector<DatFileType> types;
  // A hit in a text keeps at most this many UTF-16 units of it (the unit a
  // table stores texts in; a character beyond the basic plane takes two),
  // cut before a character, never inside one, and only the matches that
  // start within what it keeps. By default hits keep their whole text.
  std::size_t hit_text_units = std::numeric_limits<std::size_t>::max();
};

// String tables are searched by their texts; other types by their bytes.
bool searched_as_text(DatFileType type);

// A pattern ready to search with, for texts and for raw bytes. Immutable, so
// one search may serve many threads.
class CompiledSearch {
 public:
  // The options' pattern compiled, or the reason why it is not valid.
  static std::expected<CompiledSearch, std::string> compile(const SearchOptions& options);

  CompiledSearch(CompiledSearch&&) noexcept;
  CompiledSearch& operator=(CompiledSearch&&) noexcept;
  ~CompiledSearch();

  const SearchOptions& options() const noexcept { return options_; }
  bool searches_texts() const noexcept;  // string tables by their texts
  bool searches_bytes() const noexcept;  // other types by their bytes

  struct Span {
    std::size_t begin = 0;  // byte offsets into the searched text
    std::size_t end = 0;
    friend bool operator==(const Span&, const Span&) = default;
  };
  // Every non-overlapping match, left to right (an empty match counts).
  std::vector<Span> find_in_text(std::string_view text) const;
  // The same matches from `from` on, handed to `visit` one by one while it
  // returns true, so that none need be kept.
  void each_match_in_text(std::string_view text, std::size_t from,
                          const std::function<bool(Span)>& visit) const;
  // Whether the text holds a match, found without locating it.
  bool matches_text(std::string_view text) const;
  // What matches_text says of a stored text (UTF-16 as a table holds it)
  // once decoded. A plain literal is looked for in the UTF-16 itself; any
  // other pattern decodes the text into `scratch` first.
  bool matches_stored(std::span<const std::uint8_t> utf16le, std::string& scratch) const;
  // True when the stored text surely holds no match (a plain literal that is
  // not in it), found without decoding; false says nothing.
  bool rules_out_stored(std::span<const std::uint8_t> utf16le) const;
  // The matches in raw bytes that start at `from` or later, handed to
  // `visit` one by one while it returns true, so that none need be kept.
  // Searching again from the start of a match finds that match first.
  void each_match_in_bytes(std::string_view bytes, std::size_t from,
                           const std::function<bool(Span)>& visit) const;

 private:
  struct Patterns;  // the compiled expressions, kept out of this header
  CompiledSearch() = default;
  SearchOptions options_;
  std::unique_ptr<const Patterns> patterns_;
};

struct SearchHit {
  std::uint32_t file = 0;
  DatFileType type = DatFileType::Unknown;
  bool in_text = true;  // a string table text; false for a match in raw bytes
  // In a text: the key, the variant's index and its whole text, or its
  // start when `text_cut` (SearchOptions::hit_text_units).
  std::uint32_t key = 0;
  std::uint32_t variant = 0;
  bool text_cut = false;
  // In raw bytes: the match's offset in the expanded file; `text` then holds
  // the matched bytes only.
  std::uint64_t offset = 0;
  std::string text;
  std::vector<CompiledSearch::Span> matches;  // within `text`
};

// A file that could not be searched.
struct SearchProblem {
  std::uint32_t file = 0;
  std::string message;
};

struct SearchSummary {
  std::size_t hits = 0;                 // hits handed to the callback, or counted
  std::vector<SearchProblem> problems;  // by ascending identifier
  bool stopped = false;                 // the callback asked to stop
  bool cancelled = false;               // `stop` was requested before the end
};

// Searches every file of the selected types on `jobs` threads, calling
// on_hit on the calling thread for each hit in order. on_hit returns false
// to stop the search (as a page of results is full, say). A request on
// `stop` ends the search soon after, between two texts or two matches (also
// within one long text); no hit is handed out once the request is seen. Entries that share a chain
// are fetched and expanded once. The hits of a byte search are handed out
// as they are found, not kept.
SearchSummary search_archive(const DatDatabase& db, const CompiledSearch& search, unsigned jobs,
                             const std::function<bool(const SearchHit&)>& on_hit,
                             std::stop_token stop = {});

// What search_archive would hand out, counted in `hits` without making any:
// matching texts (no text is copied, no match in it located) and matches in
// bytes. Entries that share a chain are searched once.
SearchSummary count_matches(const DatDatabase& db, const CompiledSearch& search, unsigned jobs,
                            std::stop_token stop = {});

}  // namespace ostrel_dat::ops
