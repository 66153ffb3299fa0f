// Runs the benchmarks, then prints the table of targets. Unless told
// otherwise on the command line, every benchmark is repeated and the
// repetitions are interleaved at random, so that a burst of load on the
// machine spreads over subject and baseline alike; the table uses medians.
//
// --table_only replaces the usual per-benchmark console output by one
// progress line per run on standard error, so standard output holds the
// table alone (--benchmark_out still writes every figure to a file).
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
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--table_only") == 0) {
      table_only = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  for (auto& flag : defaults)
    args.insert(args.begin() + 1, flag.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;

  std::vector<Target> targets;
  for (auto add :
       {register_fetch_benchmarks, register_expand_benchmarks, register_string_table_benchmarks,
        register_open_benchmarks, register_parity_benchmarks, register_c_api_benchmarks,
        register_mount_benchmarks}) {
    auto more = add();
    targets.insert(targets.end(), more.begin(), more.end());
  }
  if (table_only) {
    std::cerr << "Running the benchmarks; with repetitions interleaved, each is listed once all "
                 "its runs are done (several minutes in all).\n";
  }
  RateCollector collector(table_only);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  const int missed = print_ratio_table(std::cout, targets, collector);
  std::cout << (missed == 0 ? "all targets met" : std::to_string(missed) + " target(s) missed")
            << '\n';
  return 0;
}
