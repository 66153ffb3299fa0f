// One archive's copy of a file: read once, expanded and hashed on first use.
#include "file_copy.hpp"

#include <algorithm>

#include "ostrel_dat/decompress.hpp"
#include "ostrel_dat/ops/content_hash.hpp"

namespace ostrel_dat::ops {

FileCopy FileCopy::read(const DatDatabase& db, const DatFileEntry& entry) {
  auto bytes = db.get_stored_file(entry);
  // A failed read keeps only the error's message; the compressed flag is recorded either way.
  if (!bytes) return FileCopy(entry.is_compressed(), std::unexpected(bytes.error().message()));
  return FileCopy(entry.is_compressed(), std::move(*bytes));
}

const std::string* FileCopy::error() const noexcept {
  return stored_ ? nullptr : &stored_.error();
}

const FileCopy::Expanded& FileCopy::expanded() const {
  // The first caller expands and hashes while any other caller waits on the flag; an uncompressed
  // copy hashes its stored bytes and leaves bytes empty.
  std::call_once(expanded_->once, [this] {
    if (compressed_) expanded_->bytes = decompress_lrs(*stored_);
    expanded_->hash = content_hash(compressed_ ? expanded_->bytes : *stored_);
  });
  return *expanded_;
}

std::span<const std::uint8_t> FileCopy::content() const {
  const Expanded& e = expanded();
  return compressed_ ? std::span<const std::uint8_t>(e.bytes) : stored();
}

std::uint64_t FileCopy::hash() const {
  return expanded().hash;
}

std::uint64_t FileCopy::bytes_bound() const noexcept {
  // An unread copy holds nothing; a compressed one adds expansion_bound, given 0 when the head
  // declares no size.
  if (!stored_) return 0;
  const std::uint64_t size = stored_->size();
  if (!compressed_) return size;
  return size + expansion_bound(size, ostrel_dat::declared_size(*stored_).value_or(0));
}

bool same_content(const FileCopy& a, const FileCopy& b) {
  const auto x = a.content();
  const auto y = b.content();
  // The size and hash comparisons run before any byte comparison; calling content() forces both
  // copies to expand.
  return x.size() == y.size() && a.hash() == b.hash() && std::equal(x.begin(), x.end(), y.begin());
}

}  // namespace ostrel_dat::ops
