// The summary printed after the benchmarks: each target as the ratio of a
// measured rate to its baseline's rate from the same run (or as an absolute
// rate, or as the ratio of a size each run reports), with the goal and
// whether it was met.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel_dat::bench {

struct Target {
  std::string what;
  std::string subject;       // benchmark name
  std::string baseline;      // benchmark name; empty for an absolute goal
  double goal = 0;           // minimum ratio, or minimum rate when baseline is empty
  bool informative = false;  // shown for context, no verdict
  // The goal is a minimum rate for the subject itself; the baseline is
  // shown beside it.
  bool goal_on_subject = false;
  // Set: compares this counter of the two benchmarks (a size, the same in
  // every repetition) instead of their rates, and the goal is the largest
  // ratio allowed.
  std::string counter = {};
};

// Keeps every benchmark's rate (bytes or items per second; the median when
// repetitions are run). Quiet, it shows one progress line per benchmark on
// standard error instead of the usual console table.
class RateCollector : public benchmark::ConsoleReporter {
 public:
  explicit RateCollector(bool quiet) : quiet_(quiet) {}
  bool ReportContext(const Context& context) override;
  void ReportRuns(const std::vector<Run>& runs) override;
  // 0 when the benchmark did not run or reported no rate.
  double rate(const std::string& name) const;
  // A counter the benchmark set (the median when repetitions are run); 0
  // when it did not run.
  double counter(const std::string& name, const std::string& counter) const;
  // Every rate kept, by benchmark name.
  std::map<std::string, double> rates() const;
  // A rate measured elsewhere (by another program), kept as a median.
  void add(const std::string& name, double rate) { median_[name] = rate; }

 private:
  bool quiet_;
  std::map<std::string, double> single_;
  std::map<std::string, double> median_;
  std::map<std::string, double> counters_;  // by benchmark name, '#', counter name
};

// Prints the table; returns the number of targets missed.
int print_ratio_table(std::ostream& out, const std::vector<Target>& targets,
                      const RateCollector& rates);

}  // namespace ostrel_dat::bench
