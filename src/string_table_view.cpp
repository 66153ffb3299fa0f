#include "ostrel_dat/string_table_view.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "ostrel_dat/packed_int.hpp"

namespace ostrel_dat {
namespace {

// Smallest stored size of an entry with its key (key, data_id, two counts,
// flag): no more entries than this allows are reserved for a stored count.
constexpr std::size_t kMinEntrySize = 17;

// The packed length at `p`, known to be complete.
std::uint32_t checked_packed_length(const std::uint8_t*& p) noexcept {
  const std::uint32_t b0 = p[0];
  if ((b0 & 0x80U) == 0) {
    p += 1;
    return b0;
  }
  if ((b0 & 0x40U) == 0) {
    const std::uint32_t value = (b0 & 0x3FU) << 8 | p[1];
    p += 2;
    return value;
  }
  const std::uint32_t value =
      (b0 & 0x3FU) << 24 | std::uint32_t{p[1]} << 16 | p[2] | std::uint32_t{p[3]} << 8;
  p += 4;
  return value;
}

// Sorts keys-above-positions by key, positions ascending within a key: the
// order std::sort gives these distinct numbers. Large tables go a byte of
// the key at a time, least significant first, each pass stable; a pass
// where every key has the same byte is skipped.
void sort_by_key(std::vector<std::uint64_t>& order) {
  if (order.size() < 64) {
    std::sort(order.begin(), order.end());
    return;
  }
  std::vector<std::uint64_t> sorted(order.size());
  for (int shift = 32; shift < 64; shift += 8) {
    std::array<std::size_t, 256> starts{};
    for (const std::uint64_t v : order)
      ++starts[(v >> shift) & 0xFF];
    if (starts[(order.front() >> shift) & 0xFF] == order.size()) continue;
    std::size_t next = 0;
    for (std::size_t& start : starts)
      next += std::exchange(start, next);
    for (const std::uint64_t v : order)
      sorted[starts[(v >> shift) & 0xFF]++] = v;
    order.swap(sorted);
  }
}

}  // namespace

Utf16Texts::iterator::iterator(const std::uint8_t* next, std::uint32_t left) noexcept
    : next_(next), left_(left + 1) {
  ++*this;
}

Utf16Texts::iterator& Utf16Texts::iterator::operator++() noexcept {
  if (--left_ == 0) return *this;
  const std::uint32_t units = checked_packed_length(next_);
  text_ = Utf16Text({next_, std::size_t{units} * 2});
  next_ += std::size_t{units} * 2;
  return *this;
}

std::vector<std::uint32_t> StringTableEntryView::variables() const {
  std::vector<std::uint32_t> out(num_variables_);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = variable(i);
  return out;
}

StringTableString StringTableEntryView::to_owned() const {
  std::vector<std::uint32_t> values = variables();
  return {.data_id = data_id_,
          .strings = EntryTexts(strings()),
          .variables = EntryVariables(values),
          .is_var_name_table_worth_packing = flag_};
}

// The reads and their order are those of StringTableString::read, so a
// payload that is cut short fails at the same read with the same error.
std::expected<StringTableEntryView, BinReadError> StringTableView::parse_entry(ByteCursor& reader,
                                                                               std::uint32_t key) {
  const std::size_t start = reader.position();
  const auto fail = [&](BinReadError error) {
    reader.set_position(start);
    return std::unexpected(std::move(error));
  };
  StringTableEntryView entry;
  entry.key_ = key;

  const auto data_id = reader.read_u32();
  if (!data_id) return fail(data_id.error());
  entry.data_id_ = *data_id;

  const auto num_strings = reader.read_u32();
  if (!num_strings) return fail(num_strings.error());
  entry.num_strings_ = *num_strings;
  entry.strings_ = reader.data().data() + reader.position();
  for (std::uint32_t i = 0; i < *num_strings; ++i) {
    const auto units = read_compressed_u32(reader);
    if (!units) return fail(units.error());
    const auto text = reader.read_bytes(std::size_t{*units} * 2);
    if (!text) return fail(text.error());
  }

  const auto num_variables = reader.read_u32();
  if (!num_variables) return fail(num_variables.error());
  entry.num_variables_ = *num_variables;
  entry.variables_ = reader.data().data() + reader.position();
  // Read one at a time, the variables would fail at the first that does not
  // fit, needing its 4 bytes.
  const std::size_t fitting = reader.remaining() / 4;
  if (*num_variables > fitting) {
    reader.set_position(reader.position() + 4 * fitting);
    const auto cut = reader.read_u32();
    return fail(cut.error());
  }
  (void)reader.read_bytes(std::size_t{*num_variables} * 4);

  const auto flag = reader.read_u8();
  if (!flag) return fail(flag.error());
  entry.flag_ = *flag != 0;
  return entry;
}

// The same reads with plain pointer arithmetic: each step checks its bounds
// once and nothing builds an error. Stops at the first shortfall, where the
// exact reads of parse_entry take over to find the error and its position.
bool StringTableView::scan_entries(const std::uint8_t*& p, const std::uint8_t* end,
                                   std::uint32_t count) {
  const auto left = [&] { return static_cast<std::size_t>(end - p); };
  for (std::uint32_t i = 0; i < count; ++i) {
    if (left() < 12) return false;
    StringTableEntryView e;
    e.key_ = ByteCursor::load_u32_le(p);
    e.data_id_ = ByteCursor::load_u32_le(p + 4);
    e.num_strings_ = ByteCursor::load_u32_le(p + 8);
    p += 12;
    e.strings_ = p;
    std::size_t code_units = 0;
    for (std::uint32_t s = 0; s < e.num_strings_; ++s) {
      if (left() < 1) return false;
      const std::size_t length_size = (p[0] & 0x80U) == 0 ? 1 : (p[0] & 0x40U) == 0 ? 2 : 4;
      if (left() < length_size) return false;
      const std::size_t units = checked_packed_length(p);
      if (left() / 2 < units) return false;
      p += 2 * units;
      code_units += units;
    }
    if (left() < 4) return false;
    e.num_variables_ = ByteCursor::load_u32_le(p);
    p += 4;
    if (left() / 4 < e.num_variables_) return false;
    e.variables_ = p;
    p += std::size_t{e.num_variables_} * 4;
    if (left() < 1) return false;
    e.flag_ = *p++ != 0;
    add_entry(e, code_units);
  }
  return true;
}

void StringTableView::add_entry(const StringTableEntryView& entry, std::size_t code_units) {
  entries_.push_back(entry);
  text_count_ += entry.num_strings_;
  code_unit_count_ += code_units;
  variable_count_ += entry.num_variables_;
}

std::expected<StringTableView, BinReadError> StringTableView::parse(
    std::span<const std::uint8_t> payload) {
  ByteCursor reader(payload);
  StringTableView view;
  view.payload_size_ = payload.size();

  const auto id = reader.read_u32();
  if (!id) return std::unexpected(id.error());
  view.id_ = *id;

  const auto language = reader.read_u32();
  if (!language) return std::unexpected(language.error());
  view.language_ = *language;

  const auto bucket_size_index = reader.read_u8();
  if (!bucket_size_index) return std::unexpected(bucket_size_index.error());

  const auto count = read_compressed_u32(reader);
  if (!count) return std::unexpected(count.error());
  view.entries_.reserve(std::min<std::size_t>(*count, reader.remaining() / kMinEntrySize));
  const std::uint8_t* p = payload.data() + reader.position();
  if (view.scan_entries(p, payload.data() + payload.size(), *count)) {
    view.consumed_ = static_cast<std::size_t>(p - payload.data());
    return view;
  }
  view.entries_.clear();
  view.text_count_ = view.code_unit_count_ = view.variable_count_ = 0;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto key = reader.read_u32();
    if (!key) return std::unexpected(key.error());
    auto entry = parse_entry(reader, *key);
    if (!entry) return std::unexpected(std::move(entry.error()));
    std::size_t code_units = 0;
    for (const Utf16Text& text : entry->strings())
      code_units += text.code_units();
    view.add_entry(*entry, code_units);
  }
  view.consumed_ = reader.position();
  return view;
}

bool same_stored_entry(const StringTableEntryView& a, const StringTableEntryView& b) noexcept {
  if (a.data_id() != b.data_id() ||
      a.is_var_name_table_worth_packing() != b.is_var_name_table_worth_packing() ||
      a.num_variables() != b.num_variables() || a.strings().size() != b.strings().size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.num_variables(); ++i) {
    if (a.variable(i) != b.variable(i)) return false;
  }
  return std::ranges::equal(a.strings(), b.strings(), [](const Utf16Text& x, const Utf16Text& y) {
    return std::ranges::equal(x.bytes(), y.bytes());
  });
}

std::vector<const StringTableEntryView*> StringTableView::latest_by_key() const {
  // Each entry as its key above its stored position: sorting these plain
  // numbers orders by key and, within a key, by position, so the last of
  // each run of equal keys is the one stored last. Tables mostly come in
  // key order already, and then need no sort at all.
  std::vector<std::uint64_t> order;
  order.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i)
    order.push_back((std::uint64_t{entries_[i].key()} << 32) | i);
  if (!std::is_sorted(order.begin(), order.end())) sort_by_key(order);
  std::vector<const StringTableEntryView*> out;
  out.reserve(order.size());
  for (std::size_t j = 0; j < order.size(); ++j) {
    if (j + 1 < order.size() && (order[j + 1] >> 32) == (order[j] >> 32)) continue;
    out.push_back(&entries_[order[j] & 0xFFFFFFFFU]);
  }
  return out;
}

StringTable StringTableView::to_owned() const {
  StringTable table;
  table.id = id_;
  table.language = language_;
  table.strings = StringTableEntries::decode(*this);
  return table;
}

}  // namespace ostrel_dat
