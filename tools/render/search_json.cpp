// Search results as JSON.
#include "search_json.hpp"

#include "json_output.hpp"
#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/ops/archive_files.hpp"

namespace ostrel_dat::render {

using Json = nlohmann::ordered_json;

// put_id writes both the number and its "_hex" twin, so each identifier yields two fields.
Json text_hit_json(std::uint32_t table, std::uint32_t key, std::uint32_t variant,
                   std::string_view text) {
  Json out;
  put_id(out, "table", table);
  put_id(out, "key", key);
  out["variant"] = variant;
  out["text"] = text;
  return out;
}

Json search_hit_json(const ops::SearchHit& hit) {
  // A hit inside a text reuses the text layout, with hit.file serving as the table identifier.
  if (hit.in_text) return text_hit_json(hit.file, hit.key, hit.variant, hit.text);
  Json out;
  put_id(out, "file", hit.file);
  out["type"] = ops::type_name(hit.type);
  out["offset"] = hit.offset;
  out["match"] = hit.text;
  // The matched bytes are reinterpreted as raw octets, so "match_hex" keeps the exact bytes even
  // where "match" shows replacement characters.
  out["match_hex"] =
      hex_bytes({reinterpret_cast<const std::uint8_t*>(hit.text.data()), hit.text.size()});
  return out;
}

Json search_problems_json(const std::vector<ops::SearchProblem>& problems) {
  Json out = Json::array();
  for (const ops::SearchProblem& p : problems) {
    Json problem;
    put_id(problem, "file", p.file);
    problem["message"] = p.message;
    out.push_back(std::move(problem));
  }
  return out;
}

}  // namespace ostrel_dat::render
