// Compression of the sample archive's compressed files, expanded, as a writer
// would compress them again: each level's speed beside decompress_lrs
// expanding the payloads the sample holds, and the sizes the levels write
// beside each other and beside those payloads (the test fixtures' greedy
// encoder wrote them). Every payload must expand back before any timing.
#include <stdexcept>

#include "benchmarks.hpp"
#include "ostrel_dat/compress.hpp"
#include "ostrel_dat/dat_database.hpp"
#include "ostrel_dat/decompress.hpp"

namespace ostrel_dat::bench {
namespace {

using Bytes = std::vector<std::uint8_t>;

// expanded[i] and stored[i] are the same file's expanded bytes and stored payload, in the order
// files() yields them; the totals sum each list.
struct SampleFiles {
  std::vector<Bytes> expanded;
  std::vector<Bytes> stored;
  std::uint64_t expanded_bytes = 0;
  std::uint64_t stored_bytes = 0;
};

const SampleFiles& sample_files() {
  // Built once, on first use. An archive that fails to open leaves the lists empty, which the
  // benchmarks report as skipped; a compressed file that cannot be fetched throws instead.
  static const SampleFiles files = [] {
    SampleFiles out;
    auto db = DatDatabase::open(sample_path());
    if (!db) return out;
    for (const auto& [id, entry] : db->files()) {
      // Uncompressed files are skipped: they have nothing to expand and no stored payload to
      // compare against.
      if (!entry.is_compressed()) continue;
      auto expanded = db->get_file(entry);
      auto stored = db->get_stored_file(entry);
      if (!expanded || !stored) throw std::runtime_error("cannot fetch a compressed sample file");
      out.expanded_bytes += expanded->size();
      out.stored_bytes += stored->size();
      out.expanded.push_back(std::move(*expanded));
      out.stored.push_back(std::move(*stored));
    }
    Compressor compressor;
    Bytes payload;
    // Every file is round-tripped at both levels before any timing, so a level whose output does
    // not expand back is never measured.
    for (const CompressionLevel level : {CompressionLevel::Fast, CompressionLevel::Best}) {
      for (const Bytes& data : out.expanded) {
        if (!compressor.compress_into(data, level, payload) || decompress_lrs(payload) != data)
          throw std::logic_error("a compressed sample file does not expand back");
      }
    }
    return out;
  }();
  return files;
}

void compress(benchmark::State& state, CompressionLevel level) {
  const SampleFiles& files = sample_files();
  if (files.expanded.empty()) {
    state.SkipWithError("no sample archive");
    return;
  }
  Compressor compressor;
  Bytes payload;
  std::uint64_t written = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports one pass's compressed total rather than the sum
    // over all iterations.
    written = 0;
    for (const Bytes& data : files.expanded) {
      if (!compressor.compress_into(data, level, payload)) state.SkipWithError("compress failed");
      written += payload.size();
    }
  }
  set_bytes(state, files.expanded_bytes);
  // The size targets compare this counter between rows instead of time.
  state.counters["payload_bytes"] = static_cast<double>(written);
}

void expand(benchmark::State& state) {
  const SampleFiles& files = sample_files();
  if (files.expanded.empty()) {
    state.SkipWithError("no sample archive");
    return;
  }
  Bytes out;
  for (auto _ : state) {
    for (const Bytes& payload : files.stored) {
      // The stored payloads expand to exactly the files in `expanded`, so expanded_bytes is the
      // correct byte count for this row as well.
      decompress_lrs_into(payload, out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  set_bytes(state, files.expanded_bytes);
  state.counters["payload_bytes"] = static_cast<double>(files.stored_bytes);
}

}  // namespace

std::vector<Target> register_compress_benchmarks() {
  using benchmark::kMillisecond;
  benchmark::RegisterBenchmark("compress/sample/fast", compress, CompressionLevel::Fast)
      ->Unit(kMillisecond);
  benchmark::RegisterBenchmark("compress/sample/best", compress, CompressionLevel::Best)
      ->Unit(kMillisecond);
  benchmark::RegisterBenchmark("compress/sample/expand", expand)->Unit(kMillisecond);
  Target fast_speed{"compress fast, sample's files, vs expanding", "compress/sample/fast",
                    "compress/sample/expand", 60e6};
  fast_speed.goal_on_subject = true;
  Target best_speed{"compress best, sample's files, vs expanding", "compress/sample/best",
                    "compress/sample/expand", 0, true};
  Target fast_size{"compress size, fast vs best", "compress/sample/fast", "compress/sample/best",
                   1.03};
  // Compares the two levels' written sizes through the payload_bytes counter, not their speed.
  fast_size.counter = "payload_bytes";
  Target best_size{"compress size, best vs the sample's payloads", "compress/sample/best",
                   "compress/sample/expand", 0, true};
  best_size.counter = "payload_bytes";
  return {fast_speed, best_speed, fast_size, best_size};
}

}  // namespace ostrel_dat::bench
