// Registration of each group of benchmarks; each returns the targets its
// results are judged by. Inputs are built lazily, on a group's first run, so
// a filtered run builds only what it measures.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <filesystem>
#include <vector>

#include "bench_sample.hpp"
#include "ratio_table.hpp"

namespace ostrel_dat::bench {

// Rates from the amount one iteration handles.
inline void set_bytes(benchmark::State& state, std::size_t per_iteration) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(per_iteration));
}
inline void set_items(benchmark::State& state, std::size_t per_iteration) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(per_iteration));
}

std::vector<Target> register_fetch_benchmarks();
std::vector<Target> register_expand_benchmarks();
std::vector<Target> register_compress_benchmarks();
std::vector<Target> register_string_table_benchmarks();
std::vector<Target> register_open_benchmarks();
std::vector<Target> register_parity_benchmarks();
// Empty unless the tool was built with mount and /dev/fuse can be opened.
std::vector<Target> register_mount_benchmarks();
std::vector<Target> register_c_api_benchmarks();

}  // namespace ostrel_dat::bench
