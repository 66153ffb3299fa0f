// Runs the benchmarks, then prints the table of targets. Unless told
// otherwise on the command line, every benchmark is repeated and the
// repetitions are interleaved at random, so that a burst of load on the
// machine spreads over subject and baseline alike; the table uses medians.
//
// --table_only replaces the usual per-benchmark console output by one
// progress line per run on standard error, so standard output holds the
// table alone (--benchmark_out still writes every figure to a file).
// --rates prints, instead of the table, one line per benchmark: its name and
// its rate.
//
// The main binary links mimalloc; once its string table rows have run, it
// runs the same rows in the binary built without it and adds their rates,
// named with "/system_malloc" after the benchmark's name.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "benchmarks.hpp"

namespace {

bool has_flag(int argc, char** argv, const char* prefix) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

#if defined(OSTREL_DAT_SYSTEM_MALLOC_BENCH)
void add_system_malloc_rows(ostrel_dat::bench::RateCollector& collector,
                            const std::vector<std::string>& args) {
  bool ran = false;
  for (const auto& [name, rate] : collector.rates()) {
    ran = ran || (name.starts_with("strings/table/") && name.ends_with("/library"));
  }
  if (!ran) return;
  std::string command = std::string("'") + OSTREL_DAT_SYSTEM_MALLOC_BENCH +
                        "' --rates '--benchmark_filter=^strings/table/[^/]+/library$'";
  for (const std::string& arg : args) {
    for (const char* kept : {"--benchmark_repetitions=", "--benchmark_min_time=",
                             "--benchmark_enable_random_interleaving="}) {
      if (arg.starts_with(kept)) command += " " + arg;
    }
  }
  FILE* rows = ::popen(command.c_str(), "r");
  if (rows == nullptr) return;
  char name[256];
  double rate = 0;
  while (std::fscanf(rows, "%255s %lf", name, &rate) == 2)
    collector.add(std::string(name) + "/system_malloc", rate);
  ::pclose(rows);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrel_dat::bench;
  std::vector<std::string> defaults;
  if (!has_flag(argc, argv, "--benchmark_repetitions")) {
    defaults.emplace_back("--benchmark_repetitions=5");
  }
  if (!has_flag(argc, argv, "--benchmark_enable_random_interleaving")) {
    defaults.emplace_back("--benchmark_enable_random_interleaving=true");
  }
  if (!has_flag(argc, argv, "--benchmark_report_aggregates_only")) {
    defaults.emplace_back("--benchmark_report_aggregates_only=true");
  }
  std::vector<char*> args;
  bool table_only = false;
  bool rates_only = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--table_only") == 0) {
      table_only = true;
    } else if (std::strcmp(argv[i], "--rates") == 0) {
      rates_only = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  for (auto& flag : defaults)
    args.insert(args.begin() + 1, flag.data());
  int count = static_cast<int>(args.size());
  // Initialize takes the flags it knows out of `args`.
  const std::vector<std::string> given(args.begin(), args.end());
  args.push_back(nullptr);

  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  std::vector<Target> targets;
  for (auto add :
       {register_fetch_benchmarks, register_expand_benchmarks, register_compress_benchmarks,
        register_string_table_benchmarks, register_open_benchmarks, register_parity_benchmarks,
        register_c_api_benchmarks, register_mount_benchmarks}) {
    auto more = add();
    targets.insert(targets.end(), more.begin(), more.end());
  }
  if (table_only) {
    std::cerr << "Running the benchmarks; with repetitions interleaved, each is listed once all "
                 "its runs are done (several minutes in all).\n";
  }
  RateCollector collector(table_only || rates_only);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  if (rates_only) {
    for (const auto& [name, rate] : collector.rates())
      std::printf("%s %.17g\n", name.c_str(), rate);
    return 0;
  }
#if defined(OSTREL_DAT_SYSTEM_MALLOC_BENCH)
  add_system_malloc_rows(collector, given);
#endif
  const int missed = print_ratio_table(std::cout, targets, collector);
  std::cout << (missed == 0 ? "all targets met" : std::to_string(missed) + " target(s) missed")
            << '\n';
  return 0;
}
