// The content hash of a file: XXH3-64 of its expanded bytes. `ls --hash`
// shows it and `diff` compares it before comparing bytes, so a hash seen in
// one listing can be matched against another archive's.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <stop_token>
#include <vector>

#include "ostrel_dat/dat_database.hpp"

namespace ostrel_dat::ops {

std::uint64_t content_hash(std::span<const std::uint8_t> bytes);

// What reading a file tells beyond its entry.
struct FileContent {
  std::uint64_t size = 0;  // expanded bytes
  std::uint64_t hash = 0;  // content_hash of them
};

// Reads and hashes the files `ids` names on up to `jobs` threads, and calls
// on_file(i, content or error) for ids[i] on the calling thread in
// ascending order of i. Entries that share a chain are read once; the bytes
// in flight are bounded by an ExpansionBudget. on_file returns false to stop;
// a request on `stop` ends the walk between two files.
// REQUIRES: every id is in the archive.
void hash_files(const DatDatabase& db, std::span<const std::uint32_t> ids, unsigned jobs,
                const std::function<bool(std::size_t, const std::expected<FileContent, DatError>&)>&
                    on_file,
                std::stop_token stop = {});

}  // namespace ostrel_dat::ops
