#include "search_page.hpp"

#include <algorithm>

#include "json_output.hpp"
#include "search_json.hpp"

namespace ostrel_dat::cli {
namespace {

using Json = nlohmann::ordered_json;

// The UTF-8 sequence length a lead byte starts; the engine's texts are
// valid UTF-8.
std::size_t sequence_length(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// The matches, byte offsets in `text`, as UTF-16 unit offsets. They come in
// order, so one walk over the text converts them all.
std::vector<TextMark> marks_in_units(std::string_view text,
                                     const std::vector<ops::CompiledSearch::Span>& spans) {
  std::vector<TextMark> out;
  out.reserve(spans.size());
  std::size_t byte = 0;
  std::uint32_t units = 0;
  auto units_to = [&](std::size_t target) {
    while (byte < target && byte < text.size()) {
      const std::size_t length = sequence_length(static_cast<unsigned char>(text[byte]));
      units += length == 4 ? 2 : 1;
      byte += length;
    }
    return units;
  };
  for (const ops::CompiledSearch::Span& span : spans) {
    const std::uint32_t begin = units_to(span.begin);
    out.push_back({begin, units_to(span.end)});
  }
  return out;
}

Json hit_json(const FoundText& hit) {
  Json out = render::text_hit_json(hit.table, hit.key, hit.variant, hit.text);
  out["truncated"] = hit.cut;
  Json marks = Json::array();
  for (const TextMark& mark : hit.marks)
    marks.push_back({mark.begin, mark.end});
  out["marks"] = std::move(marks);
  return out;
}

}  // namespace

FoundText found_text(const ops::SearchHit& hit) {
  return FoundText{hit.file, hit.key,      hit.variant,
                   hit.text, hit.text_cut, marks_in_units(hit.text, hit.matches)};
}

std::string search_page(const PageSource& source) {
  const SearchResult& result = source.result;
  // Each hit is written once, into the page's text, which is how its bytes
  // are counted.
  std::string hits;
  std::uint64_t shown = 0;
  auto add = [&](const FoundText& hit) {
    const std::string json = render::dump_json(hit_json(hit));
    if (hits.size() + json.size() + 1 > kPageBytes) return false;
    if (!hits.empty()) hits += ',';
    hits += json;
    ++shown;
    return true;
  };
  std::uint64_t i = source.offset;
  bool room = true;
  for (; room && i < result.hits.size() && i - source.offset < source.limit; ++i)
    room = add(result.hits[i]);
  for (std::size_t k = 0; room && k < source.more.size() && i - source.offset < source.limit;
       ++k, ++i)
    room = add(source.more[k]);
  // Fewer hits than asked of those found: cut by the page's bytes, or by
  // what the search could hold of them.
  const std::uint64_t asked =
      source.offset < result.total ? std::min(source.limit, result.total - source.offset) : 0;

  const std::size_t named = std::min(result.problems.size(), kPageProblems);
  const std::vector<ops::SearchProblem> problems(
      result.problems.begin(), result.problems.begin() + static_cast<std::ptrdiff_t>(named));
  Json head;
  head["total"] = result.total;
  head["offset"] = source.offset;
  head["partial"] = result.partial;
  head["truncated"] = shown < asked;
  Json tail;
  tail["problems"] = render::search_problems_json(problems);
  tail["problems_total"] = result.problems.size();
  // {head..., "hits": [...], tail...}: both halves are objects with fields.
  std::string page = render::dump_json(head);
  page.pop_back();
  page += ",\"hits\":[";
  page += hits;
  page += "],";
  page += std::string_view(render::dump_json(tail)).substr(1);
  return page;
}

}  // namespace ostrel_dat::cli
