// One archive's copy of a file as `diff` compares it: its stored bytes, and
// the content they expand to with its content hash, worked out on first use
// and once only, whichever thread asks first. Entries that share a chain
// share one copy (see ostrel_dat/ops/shared_chains.hpp), so it is read and expanded once.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat::ops {

class FileCopy {
 public:
  // Reads the entry's stored bytes; a copy that could not be read says why.
  static FileCopy read(const DatDatabase& db, const DatFileEntry& entry);

  // Why the stored bytes could not be read; null when they were.
  const std::string* error() const noexcept;

  // REQUIRES for these: error() is null.
  std::span<const std::uint8_t> stored() const noexcept { return *stored_; }
  std::span<const std::uint8_t> content() const;  // the expanded bytes
  std::uint64_t hash() const;                     // of content()

  // The most memory the copy holds once expanded.
  std::uint64_t bytes_bound() const noexcept;

 private:
  struct Expanded {
    std::once_flag once;
    std::vector<std::uint8_t> bytes;  // stays empty for a copy not compressed
    std::uint64_t hash = 0;
  };

  FileCopy(bool compressed, std::expected<std::vector<std::uint8_t>, std::string> stored)
      : compressed_(compressed),
        stored_(std::move(stored)),
        expanded_(std::make_unique<Expanded>()) {}
  const Expanded& expanded() const;

  bool compressed_;
  std::expected<std::vector<std::uint8_t>, std::string> stored_;
  std::unique_ptr<Expanded> expanded_;
};

// Equal content: sizes, hashes and then bytes agree. The hash settles most
// questions without touching the bytes again; an equal one is confirmed
// byte by byte, since XXH3 is not made to resist a collision built on
// purpose.
bool same_content(const FileCopy& a, const FileCopy& b);

}  // namespace ostrel_dat::ops
