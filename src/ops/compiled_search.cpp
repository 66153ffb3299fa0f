// CompiledSearch: a pattern compiled once for texts (UTF-8) and once for raw
// bytes (Latin-1, a byte per character), and the walk over its matches.
#include <re2/re2.h>

#include <algorithm>

#include "ostrel_dat/ops/text_search.hpp"
#include "ostrel_dat/utf16.hpp"
#include "utf16_literal.hpp"

namespace ostrel_dat::ops {
namespace {

// RE2 has no look-behind, so a whole word is matched with the character on
// either side, which must not be a word character; the word itself is the
// first group. A search resumes at the word's end, so the character after
// one word can be the one before the next, and ^ only ever matches at the
// true start of the text.
std::string whole_word_pattern(const std::string& pattern, bool utf8) {
  const std::string non_word = utf8 ? "[^\\pL\\pN\\pM_]" : "[^A-Za-z0-9_]";
  std::string out = "(?:^|";
  out += non_word;
  out += ")(";
  out += pattern;
  out += ")(?:";
  out += non_word;
  out += "|$)";
  return out;
}

std::unique_ptr<re2::RE2> compile_one(const SearchOptions& options, bool utf8, std::string& error) {
  std::string pattern = options.fixed_strings ? RE2::QuoteMeta(options.pattern) : options.pattern;
  if (options.whole_words) pattern = whole_word_pattern(pattern, utf8);
  RE2::Options re_options;
  re_options.set_encoding(utf8 ? RE2::Options::EncodingUTF8 : RE2::Options::EncodingLatin1);
  re_options.set_case_sensitive(!options.ignore_case);
  re_options.set_log_errors(false);
  auto re = std::make_unique<re2::RE2>(pattern, re_options);
  if (!re->ok()) {
    error = re->error();
    return nullptr;
  }
  return re;
}

// Length of the UTF-8 sequence that starts with `lead`, for stepping over an
// empty match without landing inside a character.
std::size_t utf8_step(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Calls visit(span) for every non-overlapping match that starts at `from`
// or later, left to right, while it returns true. After an empty match the
// search goes on one character further, so that no match is found twice;
// a search from the start of a match finds that match again.
template <class Visit>
void each_match(const re2::RE2& re, int group, std::string_view text, bool utf8, std::size_t from,
                Visit visit) {
  re2::StringPiece groups[2];
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = from;
  while (pos <= text.size() &&
         re.Match(whole, pos, text.size(), RE2::UNANCHORED, groups, group + 1)) {
    const auto begin = static_cast<std::size_t>(groups[group].data() - text.data());
    const std::size_t end = begin + groups[group].size();
    if (!visit(CompiledSearch::Span{begin, end})) return;
    if (end > begin) {
      pos = end;
    } else if (begin < text.size()) {
      pos = begin + (utf8 ? utf8_step(static_cast<unsigned char>(text[begin])) : 1);
    } else {
      return;
    }
  }
}

}  // namespace

struct CompiledSearch::Patterns {
  std::unique_ptr<re2::RE2> text;
  std::unique_ptr<re2::RE2> bytes;
  int group = 0;  // the capture group holding the match proper
  // The text pattern again, when it is a literal that stored texts can be
  // searched for as they are.
  std::optional<Utf16Literal> literal;
};

bool searched_as_text(DatFileType type) {
  return type == DatFileType::StringTable;
}

std::expected<CompiledSearch, std::string> CompiledSearch::compile(const SearchOptions& options) {
  CompiledSearch search;
  search.options_ = options;
  if (search.options_.types.empty()) search.options_.types = {DatFileType::StringTable};
  auto patterns = std::make_unique<Patterns>();
  patterns->group = options.whole_words ? 1 : 0;
  std::string error;
  if (search.searches_texts()) {
    patterns->text = compile_one(options, true, error);
    if (!patterns->text) return std::unexpected(error);
    if (!options.whole_words) {
      patterns->literal =
          Utf16Literal::of(options.pattern, options.fixed_strings, options.ignore_case);
    }
  }
  if (search.searches_bytes()) {
    patterns->bytes = compile_one(options, false, error);
    if (!patterns->bytes) return std::unexpected(error);
  }
  search.patterns_ = std::move(patterns);
  return search;
}

CompiledSearch::CompiledSearch(CompiledSearch&&) noexcept = default;
CompiledSearch& CompiledSearch::operator=(CompiledSearch&&) noexcept = default;
CompiledSearch::~CompiledSearch() = default;

bool CompiledSearch::searches_texts() const noexcept {
  return std::any_of(options_.types.begin(), options_.types.end(), searched_as_text);
}

bool CompiledSearch::searches_bytes() const noexcept {
  return !std::all_of(options_.types.begin(), options_.types.end(), searched_as_text);
}

std::vector<CompiledSearch::Span> CompiledSearch::find_in_text(std::string_view text) const {
  std::vector<Span> out;
  each_match(*patterns_->text, patterns_->group, text, true, 0, [&](Span span) {
    out.push_back(span);
    return true;
  });
  return out;
}

void CompiledSearch::each_match_in_text(std::string_view text, std::size_t from,
                                        const std::function<bool(Span)>& visit) const {
  each_match(*patterns_->text, patterns_->group, text, true, from, visit);
}

bool CompiledSearch::matches_text(std::string_view text) const {
  return patterns_->text->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                         RE2::UNANCHORED, nullptr, 0);
}

bool CompiledSearch::matches_stored(std::span<const std::uint8_t> utf16le,
                                    std::string& scratch) const {
  if (patterns_->literal) return patterns_->literal->found_in(utf16le);
  utf8_from_utf16le(utf16le, scratch);
  return matches_text(scratch);
}

bool CompiledSearch::rules_out_stored(std::span<const std::uint8_t> utf16le) const {
  return patterns_->literal && !patterns_->literal->found_in(utf16le);
}

void CompiledSearch::each_match_in_bytes(std::string_view bytes, std::size_t from,
                                         const std::function<bool(Span)>& visit) const {
  each_match(*patterns_->bytes, patterns_->group, bytes, false, from, visit);
}

}  // namespace ostrel_dat::ops
