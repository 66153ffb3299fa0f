// The 200 MB sample archive the whole-archive benchmarks run on.
#pragma once

#include <cstdint>
#include <filesystem>

namespace ostrel_dat::bench {

// OSTREL_BENCH_SAMPLE names an archive to use; without it the sample archive
// (scale 7, about 200 MB) is generated into a temporary file on first use.
std::filesystem::path sample_path();

// Its size in bytes; 0 when it cannot be read.
std::int64_t sample_size();

// Drops the sample's pages from the page cache (after writing back any that
// are dirty), so that the next read comes from the disk.
void evict_sample();

}  // namespace ostrel_dat::bench
