// String tables written from their owned form, and stored tables rewritten
// around replaced texts. The rewrite copies the stored bytes between the
// texts it replaces, so whatever a reader would not tell apart (a
// non-shortest length, a flag byte of 2, an entry shadowed by a later one
// with its key, trailing bytes) survives it.
#include "ostrel_dat/string_table_write.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "ostrel_dat/hex.hpp"
#include "ostrel_dat/packed_int.hpp"
#include "ostrel_dat/string_table_view.hpp"
#include "ostrel_dat/utf16.hpp"

namespace ostrel_dat {
namespace {

// Writes the value as four bytes, least significant first: 0x11223344 becomes 44 33 22 11.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFFU));
}

// Names a text in error messages, so a failure points at both the key and the variant.
std::string text_place(std::uint32_t key, std::size_t variant) {
  return "string table key " + hex_id(key) + ", variant " + std::to_string(variant);
}

// Appends `text` as a stored string: its packed length in code units, then
// the units. `scratch` holds the units meanwhile, its capacity reused.
std::expected<void, DatError> append_text(std::vector<std::uint8_t>& out, std::string_view text,
                                          std::uint32_t key, std::size_t variant,
                                          std::vector<std::uint8_t>& scratch) {
  // Cleared because append_utf16le_from_utf8 appends after whatever the vector already holds, and
  // only this text's units may be copied into `out`.
  scratch.clear();
  const auto units = append_utf16le_from_utf8(text, scratch);
  if (!units)
    return std::unexpected(DatError::other(text_place(key, variant) +
                                           ": not well-formed UTF-8 at byte " +
                                           std::to_string(units.error().offset)));
  // The limit counts code units, not bytes. A character outside the Basic Multilingual Plane
  // counts two.
  if (*units > kMaxPackedValue)
    return std::unexpected(DatError::other(text_place(key, variant) + ": " +
                                           std::to_string(*units) +
                                           " code units, more than a length holds (0x3FFFFFFF)"));
  (void)append_compressed_u32(out, static_cast<std::uint32_t>(*units));
  out.insert(out.end(), scratch.begin(), scratch.end());
  return {};
}

// Narrows a count to 32 bits after checking it against `limit`. With the 0xFFFFFFFF limit used
// below, only counts that a plain u32 field cannot hold fail.
std::expected<std::uint32_t, DatError> count_field(std::size_t count, std::uint64_t limit,
                                                   std::string_view what, std::uint32_t key) {
  if (count > limit)
    return std::unexpected(DatError::other("string table key " + hex_id(key) + ": " +
                                           std::to_string(count) + ' ' + std::string(what) +
                                           ", more than the table can hold"));
  return static_cast<std::uint32_t>(count);
}

// A replacement placed in the stored table: the entry (its index in stored
// order) and the variant it replaces.
struct Placed {
  // Index into view.entries(), taken from the latest entry for the key. An earlier entry shadowed
  // by it is never rewritten.
  std::size_t entry;
  std::uint32_t variant;
  // Points into the caller's span, which must outlive the returned vector.
  const StringReplacement* replacement;
};

std::expected<std::vector<Placed>, DatError> place_replacements(
    const StringTableView& view, std::span<const StringReplacement> replacements) {
  // The entries readers keep, by ascending key.
  const std::vector<const StringTableEntryView*> latest = view.latest_by_key();
  std::vector<Placed> placed;
  placed.reserve(replacements.size());
  for (const StringReplacement& r : replacements) {
    // The binary search relies on `latest` being in ascending key order.
    const auto it =
        std::ranges::lower_bound(latest, r.key, {}, [](const auto* entry) { return entry->key(); });
    if (it == latest.end() || (*it)->key() != r.key)
      return std::unexpected(DatError::other("string table has no key " + hex_id(r.key)));
    const std::uint32_t variants = (*it)->strings().size();
    if (r.variant >= variants)
      return std::unexpected(DatError::other(text_place(r.key, r.variant) + ": the entry has " +
                                             std::to_string(variants) + " variant" +
                                             (variants == 1 ? "" : "s")));
    // The pointer difference gives the stored position, because `latest` points into
    // view.entries().
    placed.push_back({static_cast<std::size_t>(*it - view.entries().data()), r.variant, &r});
  }
  // Sorting by (entry, variant) puts replacements in stored order, so rewrite_string_table can
  // walk the payload once. It also makes duplicates adjacent for the check below.
  std::ranges::sort(placed, {}, [](const Placed& p) { return std::pair(p.entry, p.variant); });
  // For example, two replacements of key 5, variant 0 sort next to each other and fail here.
  const auto twice = std::ranges::adjacent_find(placed, [](const Placed& a, const Placed& b) {
    return a.entry == b.entry && a.variant == b.variant;
  });
  if (twice != placed.end())
    return std::unexpected(
        DatError::other(text_place(twice->replacement->key, twice->variant) + ": replaced twice"));
  return placed;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, DatError> write_string_table(
    const StringTable& table, std::uint8_t bucket_size_index) {
  const auto entries = entries_by_key(table);
  // The estimate only sizes the reservation. It allows 9 header bytes plus one count byte, and 17
  // per entry: key, data id, both counts and the flag. Each text gets up to 4 length bytes plus 2
  // bytes per UTF-8 byte. One entry with two variables and the text "hi" gives 10 + 17 + 8 + 8 =
  // 43.
  std::size_t estimate = 10;
  for (const auto& [key, entry] : entries) {
    estimate += 17 + 4 * entry->variables.size();
    for (const std::string_view text : entry->strings)
      estimate += 4 + 2 * text.size();
  }
  std::vector<std::uint8_t> out;
  out.reserve(estimate);
  append_u32(out, table.id);
  append_u32(out, table.language);
  out.push_back(bucket_size_index);
  // The header is already in `out`, but on failure `out` is dropped with the error.
  if (entries.size() > kMaxPackedValue)
    return std::unexpected(DatError::other("string table of " + std::to_string(entries.size()) +
                                           " entries: a count holds at most 0x3FFFFFFF"));
  (void)append_compressed_u32(out, static_cast<std::uint32_t>(entries.size()));

  std::vector<std::uint8_t> scratch;
  for (const auto& [key, entry] : entries) {
    const auto num_strings = count_field(entry->strings.size(), 0xFFFFFFFF, "variants", key);
    if (!num_strings) return std::unexpected(num_strings.error());
    const auto num_variables = count_field(entry->variables.size(), 0xFFFFFFFF, "variables", key);
    if (!num_variables) return std::unexpected(num_variables.error());
    append_u32(out, key);
    append_u32(out, entry->data_id);
    append_u32(out, *num_strings);
    for (std::size_t v = 0; v < entry->strings.size(); ++v) {
      const auto text = append_text(out, entry->strings[v], key, v, scratch);
      if (!text) return std::unexpected(text.error());
    }
    append_u32(out, *num_variables);
    for (const std::uint32_t value : entry->variables)
      append_u32(out, value);
    // Stored as exactly 1 or 0.
    out.push_back(entry->is_var_name_table_worth_packing ? 1 : 0);
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, DatError> rewrite_string_table(
    std::span<const std::uint8_t> payload, std::span<const StringReplacement> replacements) {
  // The payload is parsed and every replacement is placed before any byte is written. A bad key or
  // variant therefore fails without producing output.
  const auto view = StringTableView::parse(payload);
  if (!view) return std::unexpected(DatError(view.error()));
  const auto placed = place_replacements(*view, replacements);
  if (!placed) return std::unexpected(placed.error());

  std::vector<std::uint8_t> out;
  // Room is reserved for the new texts without subtracting the old ones, so the reservation may
  // exceed the result.
  std::size_t extra = 0;
  for (const Placed& p : *placed)
    extra += 4 + 2 * p.replacement->text.size();
  out.reserve(payload.size() + extra);
  const std::uint8_t* copied = payload.data();  // stored bytes before it are in `out`
  std::vector<std::uint8_t> scratch;
  // `p` advances only inside the inner loop. Each pass handles all replacements of one entry,
  // which are adjacent after sorting. Every placed variant is below the entry's variant count, so
  // each is reached and the loop ends.
  for (auto p = placed->begin(); p != placed->end();) {
    const std::size_t index = p->entry;
    const StringTableEntryView& entry = view->entries()[index];
    // A text's stored form runs from its packed length to its last unit.
    const std::uint8_t* begin = entry.strings().data();
    std::uint32_t variant = 0;
    for (const Utf16Text& text : entry.strings()) {
      // Once this entry's replacements are done, its remaining texts are left to the raw copies.
      if (p == placed->end() || p->entry != index) break;
      // Just past the text's last unit. The next text's stored form starts here, which is why
      // `begin` takes this value.
      const std::uint8_t* end = text.bytes().data() + text.bytes().size();
      if (p->variant == variant) {
        // Copies everything since the last replaced text, up to this text's packed length. That
        // span includes entry headers and untouched variants, byte for byte.
        out.insert(out.end(), copied, begin);
        const auto written = append_text(out, p->replacement->text, entry.key(), variant, scratch);
        if (!written) return std::unexpected(written.error());
        // The old text's length and units are skipped, never copied.
        copied = end;
        ++p;
      }
      begin = end;
      ++variant;
    }
  }
  // The rest of the payload goes out as stored, including any trailing bytes.
  out.insert(out.end(), copied, payload.data() + payload.size());
  return out;
}

}  // namespace ostrel_dat
