// The fast level. Each position goes into four hash tables, keyed on its
// next 8, 4, 3 and 2 bytes; the 8- and 4-byte tables chain back to earlier
// positions with the same hash. A search walks a few links of the 8-byte
// chain (long matches), then of the 4-byte chain, then tries the latest
// position of the 3- and 2-byte tables, stopping as soon as a table cannot
// better what was found. Text stored as UTF-16 repeats short pieces often,
// so a single short key would bury the long matches deep in its chain.
//
// A short match is taken unless the next position has a longer one, in which
// case a literal goes first (lazy evaluation).
#include "lzss_fast.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "lzss_tokens.hpp"

namespace ostrel_dat::lzss {
namespace {

constexpr int kMinHashBits = 8;
constexpr int kMaxHashBits = 15;
constexpr std::size_t kWindow = kMaxDistance + 1;
// Links walked per search; deeper finds a little more, slower.
constexpr int kDepth8 = 4;
constexpr int kDepth4 = 4;
// A match this long is taken at once: the next position seldom has a longer
// one that pays for the literal before it.
constexpr std::size_t kLazyBelow = 8;

struct Match {
  std::size_t length = 0;
  std::size_t distance = 0;
};

// The latest entry of each table for a position's keys.
struct Heads {
  std::uint32_t of8 = 0;
  std::uint32_t of4 = 0;
  std::uint32_t of3 = 0;
  std::uint32_t of2 = 0;
};

class FastEncoder {
 public:
  FastEncoder(std::span<const std::uint8_t> data, FastTables& tables)
      : data_(data.data()),
        size_(data.size()),
        base_(tables.start(data.size())),
        hash_shift_(64 - static_cast<std::uint64_t>(tables.hash_bits())),
        ring_mask_(tables.ring_mask()),
        head8_(tables.head8()),
        head4_(tables.head4()),
        head3_(tables.head3()),
        head2_(tables.head2()),
        chain8_(tables.chain8()),
        chain4_(tables.chain4()) {}

  void run(TokenWriter& tokens) {
    std::size_t pos = 0;
    Match ahead;  // the search at pos, when the lazy step already made it
    bool have_ahead = false;
    while (pos < size_) {
      const Match match = have_ahead ? ahead : find(pos);
      have_ahead = false;
      if (match.length == 0) {
        tokens.literal(data_[pos++]);
        continue;
      }
      if (match.length < kLazyBelow && pos + 1 < size_) {
        ahead = find(pos + 1);
        if (ahead.length > match.length) {
          tokens.literal(data_[pos++]);
          have_ahead = true;
          continue;
        }
      }
      tokens.copy(match.distance, match.length);
      pos += match.length;
    }
  }

 private:
  // The next 8 bytes at `pos`, little-endian, zero past the end.
  std::uint64_t key_at(std::size_t pos) const noexcept {
    if (size_ - pos >= 8) return load_u64_le(data_ + pos);
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < size_ - pos; ++i)
      key |= std::uint64_t{data_[pos + i]} << (8 * i);
    return key;
  }

  // The top bits of a multiplicative hash; shorter keys are shifted to the
  // top first, which drops the bytes past them.
  std::size_t hash(std::uint64_t key) const noexcept {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> hash_shift_);
  }

  // Enters `pos` in the 8- and 4-byte tables, with the entries they held
  // for its keys into `before`.
  void insert_long(std::size_t pos, std::uint64_t key, std::uint32_t entry,
                   Heads& before) noexcept {
    const std::size_t left = size_ - pos;
    if (left >= 8) {
      const std::size_t h = hash(key);
      before.of8 = head8_[h];
      head8_[h] = entry;
      chain8_[pos & ring_mask_] = before.of8;
    }
    if (left >= 4) {
      const std::size_t h = hash(key << 32);
      before.of4 = head4_[h];
      head4_[h] = entry;
      chain4_[pos & ring_mask_] = before.of4;
    }
  }

  // Enters `pos` in every table, except a short-key one whose key lies
  // wholly before `copied_to`; returns what the tables held for its keys
  // before, with 0 for the keys not entered.
  Heads insert(std::size_t pos, std::size_t copied_to) noexcept {
    const std::size_t left = size_ - pos;
    const std::uint64_t key = key_at(pos);
    const auto entry = static_cast<std::uint32_t>(base_ + pos + 1);
    Heads before;
    insert_long(pos, key, entry, before);
    if (left >= 3 && pos + 3 > copied_to) {
      const std::size_t h = hash(key << 40);
      before.of3 = head3_[h];
      head3_[h] = entry;
    }
    if (left >= 2 && pos + 2 > copied_to) {
      const std::size_t h = hash(key << 48);
      before.of2 = head2_[h];
      head2_[h] = entry;
    }
    return before;
  }

  // Enters the positions a copy covered, up to `copied_to`. The short-key
  // tables keep just the latest position per key, and a key lying wholly
  // inside the copy repeats one entered where the copy came from: it would
  // displace that entry for nothing, so it stays out.
  void insert_covered(std::size_t copied_to) noexcept {
    Heads unused;
    for (; inserted_ + 3 <= copied_to; ++inserted_) {
      insert_long(inserted_, key_at(inserted_), static_cast<std::uint32_t>(base_ + inserted_ + 1),
                  unused);
    }
    for (; inserted_ < copied_to; ++inserted_)
      insert(inserted_, copied_to);
  }

  // Walks up to `depth` links from `entry`, keeping the longest match.
  void walk(std::uint32_t entry, const std::uint32_t* chain, int depth, std::size_t pos,
            std::size_t limit, Match& best) const noexcept {
    for (; entry > base_ && depth > 0; --depth) {
      const std::size_t from = entry - base_ - 1;
      const std::size_t distance = pos - from;
      if (distance > kMaxDistance) return;
      // Only a candidate that also matches the byte after the best so far
      // can beat it.
      if (data_[from + best.length] == data_[pos + best.length]) {
        const std::size_t length = match_length(data_ + from, data_ + pos, limit);
        if (length > best.length) {
          best = {length, distance};
          if (length == limit) return;
        }
      }
      entry = chain[from & ring_mask_];
    }
  }

  void probe(std::uint32_t entry, std::size_t pos, std::size_t limit, Match& best) const noexcept {
    if (entry <= base_) return;
    const std::size_t from = entry - base_ - 1;
    if (pos - from > kMaxDistance) return;
    const std::size_t length = match_length(data_ + from, data_ + pos, limit);
    if (length > best.length) best = {length, pos - from};
  }

  // The longest match found for `pos`, or length 0; enters every position
  // up to `pos` in the tables. A search reads the tables as they were before
  // `pos` went in, and the ring slot that `pos` takes is no earlier
  // position's within reach. Each position is searched at most once.
  Match find(std::size_t pos) noexcept {
    insert_covered(pos);
    const Heads heads = insert(pos, pos);
    inserted_ = pos + 1;
    Match best;
    const std::size_t left = size_ - pos;
    if (left < kMinLength) return best;
    const std::size_t limit = std::min(kMaxCopyLength, left);
    walk(heads.of8, chain8_, kDepth8, pos, limit, best);
    if (best.length >= 8) return best;
    walk(heads.of4, chain4_, kDepth4, pos, limit, best);
    if (best.length >= 4) return best;
    probe(heads.of3, pos, limit, best);
    if (best.length >= 3) return best;
    probe(heads.of2, pos, limit, best);
    if (best.length < kMinLength) best = {};
    return best;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  // Wider than the entries, so that stores to the tables cannot alias them.
  std::uint64_t base_;
  std::uint64_t hash_shift_;
  std::size_t ring_mask_;
  std::uint32_t* head8_;
  std::uint32_t* head4_;
  std::uint32_t* head3_;
  std::uint32_t* head2_;
  std::uint32_t* chain8_;
  std::uint32_t* chain4_;
  std::size_t inserted_ = 0;
};

}  // namespace

std::uint32_t FastTables::start(std::size_t size) {
  hash_bits_ = std::clamp(static_cast<int>(std::bit_width(size)), kMinHashBits, kMaxHashBits);
  const std::size_t heads = std::size_t{4} << hash_bits_;
  const std::size_t ring = std::bit_ceil(std::clamp<std::size_t>(size, 1, kWindow));
  // This input's entries run from base + 1 to base + size.
  if (heads > heads_.size() || ring > ring_size_ ||
      next_base_ + size > std::numeric_limits<std::uint32_t>::max()) {
    heads_.assign(std::max(heads, heads_.size()), 0);
    ring_size_ = std::max(ring, ring_size_);
    chains_.assign(2 * ring_size_, 0);
    next_base_ = 0;
  }
  const auto base = static_cast<std::uint32_t>(next_base_);
  next_base_ += size;
  return base;
}

void encode_fast(std::span<const std::uint8_t> data, FastTables& tables,
                 std::vector<std::uint8_t>& out) {
  TokenWriter tokens(out, data.size());
  FastEncoder(data, tables).run(tokens);
  tokens.finish();
}

}  // namespace ostrel_dat::lzss
