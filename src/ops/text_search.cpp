// The search of an archive: each file on a worker, the hits handed out in order.
#include "ostrel_dat/ops/text_search.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "buffer_pool.hpp"
#include "ostrel_dat/ops/archive_files.hpp"
#include "ostrel_dat/ops/expansion_budget.hpp"
#include "ostrel_dat/ops/ordered_parallel.hpp"
#include "ostrel_dat/ops/shared_chains.hpp"
#include "table_load.hpp"

namespace ostrel_dat::ops {
namespace {

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

using FetchedTable = std::expected<LoadedStringTable, std::string>;
using FetchedBytes = std::expected<std::vector<std::uint8_t>, DatError>;
using Count = std::expected<std::size_t, std::string>;

// A worker holds at most this many hits of a byte search. The calling thread
// finds the rest as it hands them out, so that a file that matches at every
// byte is never held as hits.
constexpr std::size_t kHeldByteHits = 256;

// Everything one file contributes to the search.
struct FileResult {
  std::vector<SearchHit> hits;
  std::size_t count = 0;  // when counting
  std::optional<SearchProblem> problem;
  // A byte search with more hits than a worker holds: the bytes, searched on
  // from `resume`.
  std::shared_ptr<const FetchedBytes> rest;
  std::size_t resume = 0;
  std::uint32_t id = 0;
  DatFileType type = DatFileType::Unknown;
};

std::uint64_t held_bytes(const FileResult& result) {
  std::uint64_t bytes = result.rest && *result.rest ? (*result.rest)->size() : 0;
  for (const SearchHit& hit : result.hits)
    bytes += hit.text.size() + hit.matches.size() * sizeof(CompiledSearch::Span);
  return bytes;
}

// A text with a match in every other character holds millions of matches:
// the walk over them looks at the stop request every so many.
constexpr std::size_t kMatchesBetweenStopChecks = 4096;

// The length in bytes of the longest start of `text` (UTF-8) that holds at
// most `units` UTF-16 units and ends before a character.
std::size_t utf16_prefix_bytes(std::string_view text, std::size_t units) {
  std::size_t end = 0;
  std::size_t used = 0;
  while (end < text.size()) {
    const auto lead = static_cast<unsigned char>(text[end]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A character beyond the basic plane is a surrogate pair in UTF-16.
    const std::size_t needs = length == 4 ? 2 : 1;
    if (used + needs > units || length > text.size() - end) break;
    used += needs;
    end += length;
  }
  return end;
}

SearchHit byte_hit(std::uint32_t id, DatFileType type, std::string_view bytes,
                   CompiledSearch::Span span) {
  SearchHit hit;
  hit.file = id;
  hit.type = type;
  hit.in_text = false;
  hit.offset = span.begin;
  hit.text = std::string(bytes.substr(span.begin, span.end - span.begin));
  hit.matches = {{0, hit.text.size()}};
  return hit;
}

std::uint64_t table_bytes(const FetchedTable& table) {
  return table ? table->view().payload_size() : 0;
}

std::uint64_t payload_bytes(const FetchedBytes& bytes) {
  return bytes ? bytes->size() : 0;
}

std::uint64_t no_bytes(const Count&) {
  return 0;
}

// One search of one archive: what the workers share, and what each does
// with one file. A search stopped half-way returns what it found so far,
// which the caller drops: it sees the same request.
class ArchiveSearch {
 public:
  ArchiveSearch(const DatDatabase& db, const CompiledSearch& search,
                const std::vector<std::uint32_t>& ids, bool counting, std::stop_token stop)
      : db_(db),
        search_(search),
        ids_(ids),
        counting_(counting),
        stop_(std::move(stop)),
        tables_(db, counting ? std::vector<std::uint32_t>{} : of_texts(true), table_bytes),
        bytes_(db, counting ? std::vector<std::uint32_t>{} : of_texts(false), payload_bytes),
        text_counts_(db, counting ? of_texts(true) : std::vector<std::uint32_t>{}, no_bytes),
        byte_counts_(db, counting ? of_texts(false) : std::vector<std::uint32_t>{}, no_bytes) {}

  const std::stop_token& stop() const { return stop_; }
  const CompiledSearch& search() const { return search_; }

  FileResult produce(std::size_t i) {
    FileResult result;
    if (stop_.stop_requested()) return result;
    const DatFileEntry& entry = db_.files().at(ids_[i]);
    result.id = entry.id;
    result.type = type_of(db_, entry.id);
    const auto lease = budget_.acquire(fetch_cost(db_, entry));
    try {
      if (counting_) {
        count(entry, result);
      } else if (searched_as_text(result.type)) {
        search_texts(entry, result);
      } else {
        search_bytes(entry, result);
      }
    } catch (const std::exception& e) {
      // Most likely memory for a huge file; the other files still count.
      result.hits.clear();
      result.rest.reset();
      result.problem = SearchProblem{entry.id, e.what()};
    }
    return result;
  }

 private:
  std::vector<std::uint32_t> of_texts(bool texts) const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t id : ids_) {
      if (searched_as_text(type_of(db_, id)) == texts) out.push_back(id);
    }
    return out;
  }

  std::shared_ptr<const FetchedTable> table(const DatFileEntry& entry) {
    return tables_.get(entry, [&] { return load_table(db_, entry); });
  }

  // Each text is decoded into one reused buffer (unless a literal search
  // rules it out as stored) and copied out only when it matches.
  void search_texts(const DatFileEntry& entry, FileResult& result) {
    const auto loaded = table(entry);
    if (!*loaded) {
      result.problem = SearchProblem{entry.id, loaded->error()};
      return;
    }
    std::string text;
    for (const StringTableEntryView* key : (*loaded)->view().latest_by_key()) {
      std::uint32_t variant = 0;
      for (const Utf16Text& stored : key->strings()) {
        if (stop_.stop_requested()) return;
        if (search_.rules_out_stored(stored.bytes())) {
          ++variant;
          continue;
        }
        stored.decode_into(text);
        if (auto hit = text_hit(text)) {
          hit->file = entry.id;
          hit->key = key->key();
          hit->variant = variant;
          result.hits.push_back(std::move(*hit));
        }
        ++variant;
      }
    }
  }

  // The hit for one decoded text, if it matches: the text, cut to the
  // units a hit keeps, and the matches that start in what is kept.
  std::optional<SearchHit> text_hit(const std::string& text) const {
    const std::size_t units = search_.options().hit_text_units;
    // A UTF-8 byte is at most one UTF-16 unit: a text no longer than the
    // units in bytes needs no measuring.
    const std::size_t kept = text.size() <= units ? text.size() : utf16_prefix_bytes(text, units);
    const bool cut = kept < text.size();
    bool found = false;
    std::vector<CompiledSearch::Span> matches;
    search_.each_match_in_text(text, 0, [&](CompiledSearch::Span span) {
      found = true;
      if (cut && span.begin >= kept) return false;
      matches.push_back({span.begin, std::min(span.end, kept)});
      return matches.size() % kMatchesBetweenStopChecks != 0 || !stop_.stop_requested();
    });
    if (!found) return std::nullopt;
    SearchHit hit;
    hit.type = DatFileType::StringTable;
    hit.text.assign(text, 0, kept);
    hit.text_cut = cut;
    hit.matches = std::move(matches);
    return hit;
  }

  void search_bytes(const DatFileEntry& entry, FileResult& result) {
    auto fetched = bytes_.get(entry, [&] { return db_.get_file(entry); });
    if (!*fetched) {
      result.problem = SearchProblem{entry.id, fetched->error().message()};
      return;
    }
    const std::string_view bytes = as_text(**fetched);
    search_.each_match_in_bytes(bytes, 0, [&](CompiledSearch::Span span) {
      if (result.hits.size() == kHeldByteHits) {
        result.rest = fetched;
        result.resume = span.begin;
        return false;
      }
      result.hits.push_back(byte_hit(entry.id, result.type, bytes, span));
      return !stop_.stop_requested();
    });
  }

  // Matching texts, or matches in bytes, counted once per chain: no text is
  // copied and no match in a text located.
  void count(const DatFileEntry& entry, FileResult& result) {
    const bool texts = searched_as_text(result.type);
    auto counted = (texts ? text_counts_ : byte_counts_).get(entry, [&]() -> Count {
      // Nothing outlives the count, so the file goes into a reused buffer.
      BufferPool::Lease bytes(buffers_);
      if (auto got = db_.get_file_into(entry, *bytes); !got) {
        return std::unexpected(got.error().message());
      }
      if (texts) {
        const auto table = parse_table(*bytes);
        if (!table) return std::unexpected(table.error());
        return count_texts(*table);
      }
      std::size_t n = 0;
      search_.each_match_in_bytes(as_text(*bytes), 0, [&](CompiledSearch::Span) {
        ++n;
        return !stop_.stop_requested();
      });
      return n;
    });
    if (*counted) {
      result.count = **counted;
    } else {
      result.problem = SearchProblem{entry.id, counted->error()};
    }
  }

  std::size_t count_texts(const StringTableView& table) const {
    std::size_t n = 0;
    std::string text;
    for (const StringTableEntryView* key : table.latest_by_key()) {
      for (const Utf16Text& stored : key->strings()) {
        if (stop_.stop_requested()) return n;
        if (search_.matches_stored(stored.bytes(), text)) ++n;
      }
    }
    return n;
  }

  const DatDatabase& db_;
  const CompiledSearch& search_;
  const std::vector<std::uint32_t>& ids_;
  const bool counting_;
  const std::stop_token stop_;
  ExpansionBudget budget_;
  BufferPool buffers_;
  SharedChains<FetchedTable> tables_;
  SharedChains<FetchedBytes> bytes_;
  SharedChains<Count> text_counts_;
  SharedChains<Count> byte_counts_;
};

// Hands the results out on the calling thread, in order.
class HitSink {
 public:
  HitSink(const ArchiveSearch& search, const std::function<bool(const SearchHit&)>* on_hit,
          SearchSummary& summary)
      : search_(search), on_hit_(on_hit), summary_(summary) {}

  bool take(FileResult result) {
    // A file whose search was cut short is left out whole.
    if (search_.stop().stop_requested()) {
      summary_.cancelled = true;
      return false;
    }
    if (result.problem) summary_.problems.push_back(std::move(*result.problem));
    summary_.hits += result.count;
    for (const SearchHit& hit : result.hits) {
      if (!hand_out(hit)) return false;
    }
    if (!result.rest) return true;
    const std::string_view bytes = as_text(**result.rest);
    bool go_on = true;
    search_.search().each_match_in_bytes(bytes, result.resume, [&](CompiledSearch::Span span) {
      if (search_.stop().stop_requested()) {
        summary_.cancelled = true;
        go_on = false;
      } else {
        go_on = hand_out(byte_hit(result.id, result.type, bytes, span));
      }
      return go_on;
    });
    return go_on;
  }

 private:
  bool hand_out(const SearchHit& hit) {
    ++summary_.hits;
    if ((*on_hit_)(hit)) return true;
    summary_.stopped = true;
    return false;
  }

  const ArchiveSearch& search_;
  const std::function<bool(const SearchHit&)>* on_hit_;
  SearchSummary& summary_;
};

SearchSummary run_search(const DatDatabase& db, const CompiledSearch& search, unsigned jobs,
                         const std::function<bool(const SearchHit&)>* on_hit,
                         std::stop_token stop) {
  const std::vector<std::uint32_t> ids = ids_of_types(db, search.options().types);
  ArchiveSearch archive_search(db, search, ids, on_hit == nullptr, std::move(stop));
  SearchSummary summary;
  HitSink sink(archive_search, on_hit, summary);
  // A result holds its hits' texts and, past the hits a worker holds, the
  // file's bytes: those wait for the caller up to the budget of the bytes
  // being expanded.
  run_in_order(
      ids.size(), jobs, [&](std::size_t i) { return archive_search.produce(i); },
      [&](std::size_t, FileResult result) { return sink.take(std::move(result)); },
      held_bytes, ExpansionBudget::kDefaultBytes);
  return summary;
}

}  // namespace

SearchSummary search_archive(const DatDatabase& db, const CompiledSearch& search, unsigned jobs,
                             const std::function<bool(const SearchHit&)>& on_hit,
                             std::stop_token stop) {
  return run_search(db, search, jobs, &on_hit, std::move(stop));
}

SearchSummary count_matches(const DatDatabase& db, const CompiledSearch& search, unsigned jobs,
                            std::stop_token stop) {
  return run_search(db, search, jobs, nullptr, std::move(stop));
}

}  // namespace ostrel_dat::ops
