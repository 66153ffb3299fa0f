#include "text_search.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <exception>

#include "archive.hpp"
#include "expansion_budget.hpp"
#include "file_payload.hpp"
#include "ordered_parallel.hpp"
#include "string_table_load.hpp"

namespace ostrel_dat::cli {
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

// Calls visit(span) for every non-overlapping match, left to right, while
// it returns true.
template <class Visit>
void each_match(const re2::RE2& re, int group, std::string_view text, bool utf8, Visit visit) {
  re2::StringPiece groups[2];
  const re2::StringPiece whole(text.data(), text.size());
  std::size_t pos = 0;
  while (pos <= text.size() &&
         re.Match(whole, pos, text.size(), RE2::UNANCHORED, groups, group + 1)) {
    const auto begin = static_cast<std::size_t>(groups[group].data() - text.data());
    const std::size_t end = begin + groups[group].size();
    if (!visit(CompiledSearch::Span{begin, end})) return;
    if (end > pos) {
      pos = end;
    } else if (pos < text.size()) {
      pos += utf8 ? utf8_step(static_cast<unsigned char>(text[pos])) : 1;
    } else {
      return;
    }
  }
}

std::vector<CompiledSearch::Span> find_all(const re2::RE2& re, int group, std::string_view text,
                                           bool utf8) {
  std::vector<CompiledSearch::Span> out;
  each_match(re, group, text, utf8, [&](CompiledSearch::Span span) {
    out.push_back(span);
    return true;
  });
  return out;
}

bool is_text_type(DatFileType type) {
  return type == DatFileType::StringTable;
}

// Everything one file contributes to the search.
struct FileResult {
  std::vector<SearchHit> hits;
  std::optional<SearchProblem> problem;
};

// A search stopped half-way returns what it found so far, which the caller
// drops: it sees the same request.
FileResult search_texts(const DatDatabase& db, const CompiledSearch& search, std::uint32_t id,
                        const std::stop_token& stop) {
  FileResult result;
  auto table = load_string_table(db, id);
  if (!table) {
    result.problem = SearchProblem{id, table.error()};
    return result;
  }
  // Each text is decoded into one reused buffer and copied out only when it
  // matches.
  std::string text;
  for (const StringTableEntryView* entry : table->view().latest_by_key()) {
    std::uint32_t variant = 0;
    for (const Utf16Text& stored : entry->strings()) {
      if (stop.stop_requested()) return result;
      stored.decode_into(text);
      auto matches = search.find_in_text(text);
      if (!matches.empty()) {
        SearchHit hit;
        hit.file = id;
        hit.type = DatFileType::StringTable;
        hit.key = entry->key();
        hit.variant = variant;
        hit.text = text;
        hit.matches = std::move(matches);
        result.hits.push_back(std::move(hit));
      }
      ++variant;
    }
  }
  return result;
}

FileResult search_bytes(const DatDatabase& db, const CompiledSearch& search, std::uint32_t id,
                        DatFileType type, const std::stop_token& stop) {
  FileResult result;
  auto bytes = fetch_expanded(db, db.files().at(id));
  if (!bytes) {
    result.problem = SearchProblem{id, bytes.error().message()};
    return result;
  }
  const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  search.each_match_in_bytes(view, [&](CompiledSearch::Span span) {
    SearchHit hit;
    hit.file = id;
    hit.type = type;
    hit.in_text = false;
    hit.offset = span.begin;
    hit.text = std::string(view.substr(span.begin, span.end - span.begin));
    hit.matches = {{0, hit.text.size()}};
    result.hits.push_back(std::move(hit));
    return !stop.stop_requested();
  });
  return result;
}

}  // namespace

std::expected<CompiledSearch, std::string> CompiledSearch::compile(const SearchOptions& options) {
  CompiledSearch search;
  search.options_ = options;
  if (search.options_.types.empty()) search.options_.types = {DatFileType::StringTable};
  search.group_ = options.whole_words ? 1 : 0;
  std::string error;
  if (search.searches_texts()) {
    search.text_re_ = compile_one(options, true, error);
    if (!search.text_re_) return std::unexpected(error);
  }
  if (search.searches_bytes()) {
    search.bytes_re_ = compile_one(options, false, error);
    if (!search.bytes_re_) return std::unexpected(error);
  }
  return search;
}

CompiledSearch::CompiledSearch(CompiledSearch&&) noexcept = default;
CompiledSearch& CompiledSearch::operator=(CompiledSearch&&) noexcept = default;
CompiledSearch::~CompiledSearch() = default;

bool CompiledSearch::searches_texts() const noexcept {
  return std::any_of(options_.types.begin(), options_.types.end(), is_text_type);
}

bool CompiledSearch::searches_bytes() const noexcept {
  return !std::all_of(options_.types.begin(), options_.types.end(), is_text_type);
}

std::vector<CompiledSearch::Span> CompiledSearch::find_in_text(std::string_view text) const {
  return find_all(*text_re_, group_, text, true);
}

void CompiledSearch::each_match_in_bytes(std::string_view bytes,
                                         const std::function<bool(Span)>& visit) const {
  each_match(*bytes_re_, group_, bytes, false, visit);
}

SearchSummary search_archive(const DatDatabase& db, const CompiledSearch& search, unsigned jobs,
                             const std::function<bool(const SearchHit&)>& on_hit,
                             std::stop_token stop) {
  const std::vector<std::uint32_t> ids = ids_of_types(db, search.options().types);
  SearchSummary summary;
  ExpansionBudget budget;
  run_in_order(
      ids.size(), jobs,
      [&](std::size_t i) {
        if (stop.stop_requested()) return FileResult{};
        const DatFileType type = file_type_of(db, ids[i]);
        const auto lease = budget.acquire(fetch_cost(db, db.files().at(ids[i])));
        try {
          return is_text_type(type) ? search_texts(db, search, ids[i], stop)
                                    : search_bytes(db, search, ids[i], type, stop);
        } catch (const std::exception& e) {
          // Most likely memory for a huge file; the other files still count.
          FileResult failed;
          failed.problem = SearchProblem{ids[i], e.what()};
          return failed;
        }
      },
      [&](std::size_t, FileResult result) {
        // A file whose search was cut short is left out whole.
        if (stop.stop_requested()) {
          summary.cancelled = true;
          return false;
        }
        if (result.problem) summary.problems.push_back(std::move(*result.problem));
        for (const SearchHit& hit : result.hits) {
          ++summary.hits;
          if (!on_hit(hit)) {
            summary.stopped = true;
            return false;
          }
        }
        return true;
      });
  return summary;
}

}  // namespace ostrel_dat::cli
