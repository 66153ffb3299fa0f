// Expansion of compressed payloads by decompress_lrs beside the
// byte-at-a-time reference, on four kinds of data. Before any timing, both
// must give the original bytes.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "bench_data.hpp"
#include "benchmarks.hpp"
#include "ostrel_dat/decompress.hpp"
#include "support/fixture.hpp"
#include "support/reference_expander.hpp"

namespace ostrel_dat::bench {
namespace {

using fixture::reference_expand;

// Each kind's original data is 1 MiB.
constexpr std::size_t kOutput = 1u << 20;

struct Input {
  Bytes original;
  Bytes compressed;
};

using Maker = Bytes (*)(std::size_t, std::uint32_t);

// Caches one input per kind, built on the first request with seed 11 and compressed by the
// fixture's LZSS encoder. Both expanders must reproduce the original before the input is returned.
// The returned reference stays valid because inserting into a std::map never moves existing nodes.
const Input& input(const std::string& kind, Maker make) {
  static std::map<std::string, Input> inputs;
  auto [it, fresh] = inputs.try_emplace(kind);
  if (fresh) {
    it->second.original = make(kOutput, 11);
    it->second.compressed = fixture::compress_lzss(it->second.original);
    if (decompress_lrs(it->second.compressed) != it->second.original ||
        reference_expand(it->second.compressed) != it->second.original) {
      throw std::logic_error("expansion of " + kind + " does not give the original bytes");
    }
  }
  return it->second;
}

// Expand is decompress_lrs or reference_expand; each iteration builds a new output, so allocating
// it is part of the timing.
template <auto Expand>
void expand(benchmark::State& state, std::string kind, Maker make) {
  const Input& in = input(kind, make);
  for (auto _ : state) {
    auto out = Expand(in.compressed);
    benchmark::DoNotOptimize(out.data());
  }
  set_bytes(state, in.original.size());
  // Original size over compressed size: 1 MiB compressed to 256 KiB gives 4.
  state.counters["ratio"] =
      static_cast<double>(in.original.size()) / static_cast<double>(in.compressed.size());
}

}  // namespace

std::vector<Target> register_expand_benchmarks() {
  const std::pair<const char*, Maker> kinds[] = {
      {"text", text_like},
      {"incompressible", incompressible},
      {"long_runs", long_runs},
      {"short_period", short_period},
  };
  std::vector<Target> targets;
  for (const auto& [kind, make] : kinds) {
    const std::string base = std::string("expand/") + kind;
    benchmark::RegisterBenchmark((base + "/decompress_lrs").c_str(), expand<decompress_lrs>, kind,
                                 make);
    benchmark::RegisterBenchmark((base + "/reference").c_str(), expand<reference_expand>, kind,
                                 make);
    const std::string k = kind;
    // Goals of 2.0 for text and 5.0 for long runs; the other two kinds get 0 with the flag set, as
    // the goal == 0 argument shows.
    const double goal = k == "text" ? 2.0 : k == "long_runs" ? 5.0 : 0.0;
    targets.push_back({"expand " + k + " vs byte-at-a-time", base + "/decompress_lrs",
                       base + "/reference", goal, goal == 0});
  }
  return targets;
}

}  // namespace ostrel_dat::bench
