// The console output of Google Benchmark, and at the end the table of the
// figures the benchmarks stand for, each beside its goal. A figure is the
// median over repetitions (--benchmark_repetitions) of the runs it is
// computed from; a figure whose benchmark did not run is shown as such.
#pragma once

#include <benchmark/benchmark.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace bench {

// The benchmark functions the table reads, by name.
namespace names {
extern const char kBaseline[];
extern const char kLookup[];
extern const char kLookupFirstSource[];
extern const char kLookupAgainstBaseline[];
extern const char kScaling[];
extern const char kScalingWhilePublishing[];
extern const char kLatencyWhilePublishing[];
extern const char kSignalToAnswer[];
extern const char kColdStartProgramFolder[];
extern const char kColdStartSixSources[];
extern const char kResidentMemory[];
extern const char kResidentMemoryBuiltIn[];
extern const char kRefresh[];
extern const char kColdStartWine[];
}  // namespace names

class FigureTable : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;

  // The table, in Markdown, with the machine's core count and load.
  void print(std::ostream& out) const;
  // Why the Wine figures were not measured, for their row.
  void setWineStatus(const std::string& status) { wineStatus_ = status; }
  // Whether a benchmark ended with an error (the table says which).
  bool anyError() const { return !errors_.empty(); }

 private:
  // Median over the recorded runs of `function` with `threads` threads
  // (and the arguments `args`, when given); false when there is none.
  bool timeNs(const std::string& function, int threads, double& value,
              const std::string& args = "") const;
  bool counter(const std::string& function, int threads, const std::string& name,
               double& value) const;

  std::vector<Run> runs_;
  std::vector<std::string> errors_;
  std::string wineStatus_;
};

}  // namespace bench
