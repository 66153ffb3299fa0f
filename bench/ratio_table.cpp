/*
 * Collects each benchmark's rate and counters as Google Benchmark reports them, then prints the
 * summary table from those maps. ReportRuns files a plain run's rate under single_, a median
 * aggregate's rate under median_, and counters of both under counters_ keyed by name, '#', counter
 * name. rate() and rates() let a median shadow a single run of the same name. print_ratio_table
 * only reads these maps, so it must run after the benchmarks; a name never stored reads 0 and its
 * row shows not run.
 */
#include "ratio_table.hpp"

#include <cstdio>

namespace ostrel_dat::bench {
namespace {

// Divides by 1000 until the value is under 1000 or the unit reaches T. For example, 2.5e9 bytes
// becomes 2.5e6, then 2500, then 2.5, and prints "2.50 GB/s"; item rates get no B.
std::string human_rate(double per_second, bool bytes) {
  static constexpr const char* kUnits[] = {"", "k", "M", "G", "T"};
  std::size_t unit = 0;
  while (per_second >= 1000.0 && unit + 1 < std::size(kUnits)) {
    per_second /= 1000.0;
    ++unit;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f %s%s/s", per_second, kUnits[unit], bytes ? "B" : "");
  return buf;
}

// Reuses the rate format, so 1.5e6 prints "1.50 MB".
std::string human_size(double bytes) {
  std::string rate = human_rate(bytes, true);
  return rate.substr(0, rate.size() - 2);  // without "/s"
}

// Rates of these benchmarks count items: archives opened, reads, runs.
bool is_bytes(const std::string& name) {
  // rfind at position 0 tests for a prefix, so only names starting with open/ or mount/ops/ are
  // item rates.
  return name.rfind("open/", 0) != 0 && name.rfind("mount/ops/", 0) != 0;
}

}  // namespace

// Quiet, it returns true without printing, so the run continues with no context header.
bool RateCollector::ReportContext(const Context& context) {
  return quiet_ || ConsoleReporter::ReportContext(context);
}

void RateCollector::ReportRuns(const std::vector<Run>& runs) {
  if (!quiet_) ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Picks the one row per benchmark that gets the quiet progress line: the median aggregate when
    // repetitions run, otherwise the lone run or a failed one.
    const bool last_of_benchmark = run.run_type == Run::RT_Aggregate
                                       ? run.aggregate_name == "median"
                                       : run.repetitions <= 1 || run.error_occurred;
    if (quiet_ && last_of_benchmark) {
      std::fprintf(stderr, "  %-44s %s\n", run.run_name.str().c_str(),
                   run.error_occurred ? run.error_message.c_str() : "done");
    }
    if (run.error_occurred) continue;
    // Plain runs and the median write the same counter key, so with repetitions whichever row is
    // reported later wins.
    if (run.run_type != Run::RT_Aggregate || run.aggregate_name == "median") {
      for (const auto& [key, counter] : run.counters)
        counters_[run.run_name.str() + "#" + key] = counter.value;
    }
    double value = 0;
    // items_per_second is looked up second, so it wins when a run sets both.
    for (const char* key : {"bytes_per_second", "items_per_second"}) {
      if (auto it = run.counters.find(key); it != run.counters.end()) value = it->second.value;
    }
    if (value <= 0) continue;
    if (run.run_type == Run::RT_Aggregate) {
      if (run.aggregate_name == "median") median_[run.run_name.str()] = value;
    } else {
      single_[run.run_name.str()] = value;
    }
  }
}

double RateCollector::rate(const std::string& name) const {
  if (auto it = median_.find(name); it != median_.end()) return it->second;
  if (auto it = single_.find(name); it != single_.end()) return it->second;
  return 0;
}

double RateCollector::counter(const std::string& name, const std::string& counter) const {
  const auto it = counters_.find(name + "#" + counter);
  return it == counters_.end() ? 0 : it->second;
}

std::map<std::string, double> RateCollector::rates() const {
  std::map<std::string, double> all = single_;
  for (const auto& [name, value] : median_)
    all[name] = value;
  return all;
}

int print_ratio_table(std::ostream& out, const std::vector<Target>& targets,
                      const RateCollector& rates) {
  int missed = 0;
  char line[256];
  std::snprintf(line, sizeof line, "%-48s %13s %13s %6s %13s  %s\n", "target", "measured",
                "baseline", "ratio", "goal", "verdict");
  out << '\n' << line;
  for (const Target& t : targets) {
    const bool sizes = !t.counter.empty();
    const double subject = sizes ? rates.counter(t.subject, t.counter) : rates.rate(t.subject);
    const double base = t.baseline.empty() ? 0
                        : sizes            ? rates.counter(t.baseline, t.counter)
                                           : rates.rate(t.baseline);
    const bool bytes = is_bytes(t.subject);
    const auto shown = [&](double value, bool in_bytes) {
      return sizes ? human_size(value) : human_rate(value, in_bytes);
    };
    std::string ratio = "-";
    std::string goal;
    const char* verdict = "info";
    // A missing subject, or a named baseline that read 0, is not run and counts as neither met nor
    // missed.
    if (subject <= 0 || (!t.baseline.empty() && base <= 0)) {
      verdict = "not run";
    } else {
      // For example, 2.4e9 over 1.2e9 gives 2.00; with no baseline the subject's own rate stands.
      const double value = t.baseline.empty() ? subject : subject / base;
      char buf[32];
      if (!t.baseline.empty()) {
        std::snprintf(buf, sizeof buf, sizes ? "%.3f" : "%.2f", value);
        ratio = buf;
      }
      if (!t.informative) {
        bool met = false;
        // For sizes the goal is a ceiling: a ratio of 0.97 against a goal of 1.00 is met.
        if (sizes) {
          std::snprintf(buf, sizeof buf, "<= %.2f", t.goal);
          goal = buf;
          met = value <= t.goal;
        } else if (t.baseline.empty() || t.goal_on_subject) {
          goal = ">= " + human_rate(t.goal, bytes);
          met = subject >= t.goal;
        } else {
          std::snprintf(buf, sizeof buf, ">= %.2f", t.goal);
          goal = buf;
          met = value >= t.goal;
        }
        verdict = met ? "met" : "MISSED";
        if (!met) ++missed;
      }
    }
    // The baseline column stays blank without a rate; its unit comes from its own name.
    std::snprintf(line, sizeof line, "%-48s %13s %13s %6s %13s  %s\n", t.what.c_str(),
                  subject > 0 ? shown(subject, bytes).c_str() : "-",
                  base > 0 ? shown(base, is_bytes(t.baseline)).c_str() : "", ratio.c_str(),
                  goal.c_str(), verdict);
    out << line;
  }
  return missed;
}

}  // namespace ostrel_dat::bench
